"""The demo portal's HTML: the station player pages in their themes, the
not-found page and the test pages (a new window, a page that takes memory
without end, one that keeps a processor busy)."""

import html

STATIONS = {
    1: "Midnight Groove Radio",
    2: "Radio Kvelton",
    3: "Radio Sorbet",
    4: "Hlučné Radio",
}


_BASE_CSS = """
*{box-sizing:border-box}
html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden}
body{font-family:"DejaVu Sans",Arial,sans-serif;display:flex;
 align-items:center;justify-content:center;background:var(--bg);color:var(--fg)}
.card{width:100%;height:100%;padding:18px 24px;display:flex;
 flex-direction:column;justify-content:center}
.top{display:flex;align-items:center;gap:10px;font-size:12px}
.live{background:var(--accent);color:var(--bg-solid);padding:2px 7px;
 border-radius:3px;font-weight:bold;letter-spacing:.06em;
 text-transform:uppercase}
.theme{opacity:.85;letter-spacing:.03em}
h1{margin:10px 0 4px;font-size:27px;line-height:1.15;white-space:nowrap;
 overflow:hidden;text-overflow:ellipsis}
.info{margin:0 0 14px;font-size:13px;opacity:.8}
audio{display:block;width:100%;height:36px}
"""

# styl -> (label, CSS variables). Anything else gets the plain default.
_THEMES = {
    0: ("Theme 0 \u00b7 Night",
        "--bg:linear-gradient(160deg,#0d1633 0%,#2a1458 100%);"
        "--bg-solid:#0d1633;--fg:#eee8ff;--accent:#ffc857"),
    1: ("Theme 1 \u00b7 Sunrise",
        "--bg:linear-gradient(160deg,#ffb36b 0%,#ff5f8d 100%);"
        "--bg-solid:#fff2e6;--fg:#2b0d18;--accent:#5a1030"),
    2: ("Theme 2 \u00b7 Meadow",
        "--bg:linear-gradient(160deg,#155e48 0%,#7cc78a 100%);"
        "--bg-solid:#0f3d30;--fg:#f2fff0;--accent:#e6ff8a"),
}
_DEFAULT_THEME = ("Default theme",
                  "--bg:#f4f4f4;--bg-solid:#ffffff;--fg:#222222;"
                  "--accent:#555555")

_PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{name}</title>
<style>:root{{{vars}}}{css}</style>
</head>
<body class="{cls}">
<main class="card">
<div class="top"><span class="live">Live</span><span class="theme">{label}</span></div>
<h1>{name}</h1>
<p class="info">Station {sid} &middot; Kalmeo demo portal</p>
<audio id="player" src="{stream}?id={sid}" autoplay controls preload="auto"></audio>
</main>
<script>
(function () {{
  var a = document.getElementById("player");
  // If autoplay was refused, the first click anywhere starts the stream.
  // Clicks on the player itself are left to its own controls.
  function retry(e) {{
    if (e.target === a) return;
    document.removeEventListener("click", retry);
    if (a.paused) {{ var p = a.play(); if (p && p.catch) p.catch(function () {{}}); }}
  }}
  document.addEventListener("click", retry);
  a.addEventListener("playing", function () {{
    document.removeEventListener("click", retry);
  }});
}})();
</script>
</body>
</html>
"""

_NOT_FOUND = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Not found</title>
<style>html,body{{margin:0;height:100%;overflow:hidden}}
body{{font-family:"DejaVu Sans",Arial,sans-serif;display:flex;align-items:center;
justify-content:center;background:#f4f4f4;color:#333}}</style></head>
<body><div><h1>404 Not Found</h1><p>{what}</p></div></body>
</html>
"""


# For tests of pages that ask for a new window: one link over the whole page,
# opening `to` in a new window; once loaded, the page fetches /new-window-shown
# so that a test can see when to click.
_NEW_WINDOW_PAGE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>New window</title>
<style>html,body{{margin:0;height:100%;overflow:hidden}}
a{{display:block;width:100%;height:100%}}</style></head>
<body><a id="out" href="{to}" target="_blank">{to}</a>
<script>addEventListener("load", function () {{ fetch("/new-window-shown"); }});</script>
</body>
</html>
"""


def new_window_page(to):
    return _NEW_WINDOW_PAGE.format(to=html.escape(to))


def station_page(station, styl, stream="/stream"):
    """The station's player page; `stream` is the path of the audio it plays
    (the WAV stream, or the MP3 one for engines that cannot play WAV)."""
    if styl in _THEMES:
        label, css_vars = _THEMES[styl]
        cls = "theme-%d" % styl
    else:
        label, css_vars = _DEFAULT_THEME
        cls = "theme-default"
    return _PAGE.format(name=html.escape(STATIONS[station]), sid=station, stream=stream,
                        label=html.escape(label), vars=css_vars,
                        css=_BASE_CSS, cls=cls)


def not_found_page(what):
    return _NOT_FOUND.format(what=html.escape(what))


# A page that takes memory without end, 64 MiB at a time, each block touched
# so that it is really used; it says so in its title as it goes.
_HOG_MEMORY_PAGE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Taking memory</title></head>
<body><p id="taken">0</p>
<script>
var kept = [];
function more() {
  for (var i = 0; i < 4; i++) {
    var block = new Uint8Array(16 * 1024 * 1024);
    for (var j = 0; j < block.length; j += 4096) block[j] = 1;
    kept.push(block);
  }
  document.getElementById("taken").textContent = kept.length * 16;
  setTimeout(more, 0);
}
more();
</script>
</body>
</html>
"""

# A page whose script never returns, once loaded.
_HOG_CPU_PAGE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Busy</title></head>
<body><p>Busy</p>
<script>addEventListener("load", function () { fetch("/hog-cpu-spinning").finally(function () { for (;;) {} }); });</script>
</body>
</html>
"""


def hog_memory_page():
    return _HOG_MEMORY_PAGE


def hog_cpu_page():
    return _HOG_CPU_PAGE
