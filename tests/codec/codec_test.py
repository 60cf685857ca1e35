#!/usr/bin/env python3
"""Station pages that stream MP3, AAC, Ogg Vorbis and Opus from a real
Icecast 2 server, fed by ffmpeg, all on loopback, played by the program on
the test display. Each station's audio must play (the page's media clock
advances) and, after every switch, the server must count one listener, on
the station just picked. Also checks that the web engine's media interface
on the session bus carries the application id.

Usage: codec_test.py PROGRAM PORTAL_HOST APPLICATION_ID
"""

import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

# Station number: (mount, ffmpeg encoder options, content type)
STATIONS = {
    1: ("mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"], "audio/mpeg"),
    2: ("aac", ["-c:a", "aac", "-b:a", "128k", "-f", "adts"], "audio/aac"),
    3: ("vorbis", ["-c:a", "libvorbis", "-q:a", "3", "-f", "ogg"], "audio/ogg"),
    4: ("opus", ["-c:a", "libopus", "-b:a", "96k", "-f", "ogg"], "audio/ogg"),
}
CODEC_NAMES = {1: "MP3", 2: "AAC", 3: "Ogg Vorbis", 4: "Opus"}
SOURCE_PASSWORD = "codec-test-source"
PLAYED_SECONDS = 2.0  # how far each station's media clock must advance


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Processes:
    def __init__(self):
        self.running = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.running.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.running):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.running):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


# ------------------------------------------------------------------ Icecast
def icecast_config(work, port, user):
    owner = ""
    if user:
        owner = "<changeowner><user>%s</user><group>%s</group></changeowner>" % user
    return f"""<icecast>
  <location>loopback</location><admin>codec-test@localhost</admin>
  <limits><clients>20</clients><sources>8</sources><burst-size>65536</burst-size></limits>
  <authentication>
    <source-password>{SOURCE_PASSWORD}</source-password>
    <admin-user>admin</admin-user><admin-password>codec-test-admin</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>{work}/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""


def icecast_sources(port):
    """Mount -> listener count, for the mounts a source feeds."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status-json.xsl", timeout=2) as reply:
            stats = json.loads(reply.read().decode("utf-8", "replace"))["icestats"]
    except (OSError, ValueError, KeyError):
        return None
    sources = stats.get("source", [])
    if isinstance(sources, dict):
        sources = [sources]
    return {urllib.parse.urlparse(s["listenurl"]).path.lstrip("/"): int(s.get("listeners", 0)) for s in sources}


# ------------------------------------------------------------ station pages
class Pages:
    """The portal's station pages, each playing one Icecast mount, and the
    clock reports their script sends back."""

    def __init__(self, icecast_port):
        self.icecast_port = icecast_port
        self.lock = threading.Lock()
        self.clocks = {n: [] for n in STATIONS}  # station -> [(currentTime, error code)]
        self.pages = []

    def page(self, station):
        mount = STATIONS[station][0]
        source = f"http://127.0.0.1:{self.icecast_port}/{mount}"
        return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Station {station}</title></head>
<body style="margin:0;background:#203040;color:#fff;font:13px sans-serif">
<p>Station {station}: {CODEC_NAMES[station]}</p>
<audio id="player" src="{source}" autoplay controls></audio>
<script>
  const player = document.getElementById("player");
  setInterval(() => {{
    const error = player.error ? player.error.code : 0;
    fetch("/clock?id={station}&t=" + player.currentTime + "&error=" + error).catch(() => {{}});
  }}, 250);
</script>
</body></html>
"""

    def handler(self):
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlparse(self.path)
                query = urllib.parse.parse_qs(url.query)
                body, ctype = b"", "text/plain"
                if url.path == "/index.php" and query.get("id", [""])[0].isdigit() and int(query["id"][0]) in STATIONS:
                    station = int(query["id"][0])
                    with pages.lock:
                        pages.pages.append(station)
                    body, ctype = pages.page(station).encode(), "text/html; charset=utf-8"
                elif url.path == "/clock":
                    with pages.lock:
                        pages.clocks[int(query["id"][0])].append(
                            (float(query["t"][0]), int(query["error"][0])))
                elif url.path != "/update_player.php":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        return Handler

    def played(self, station):
        """Seconds the station's media clock advanced since its first report."""
        with self.lock:
            times = [t for t, _ in self.clocks[station]]
            errors = [e for _, e in self.clocks[station] if e]
        if errors:
            fail(f"station {station} ({CODEC_NAMES[station]}): the page's audio reports media error {errors[-1]}")
        return max(times) - min(times) if times else 0.0


# ------------------------------------------------------------------ the bus
def media_players(bus_address):
    """(bus name, DesktopEntry, Identity) of every media interface on the bus."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)

    def call(*args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True,
                              text=True, timeout=10).stdout.strip()

    def text_property(name, property_name):
        reply = call("--dest", name, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2", property_name)
        return reply.removeprefix("(<'").removesuffix("'>,)")

    names = call("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                 "--method", "org.freedesktop.DBus.ListNames")
    players = []
    for name in [n.strip(" '") for n in names.strip("()[], ").split(",")]:
        if name.startswith("org.mpris.MediaPlayer2."):
            players.append((name, text_property(name, "DesktopEntry"), text_property(name, "Identity")))
    return players


def xdotool(*args):
    # An X error (focus for a window not on screen, say) ends the run with its text.
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=40)
    if done.returncode != 0:
        fail(f"xdotool {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout.strip()


def main():
    program, portal_host, application_id = sys.argv[1:4]
    if not os.environ.get("DISPLAY"):
        fail("needs the test display")
    for tool in ("icecast2", "ffmpeg", "xdotool", "dbus-daemon", "gdbus"):
        if shutil.which(tool) is None:
            fail(f"'{tool}' is not installed (scripts/bootstrap installs it)")

    processes = Processes()
    work = tempfile.mkdtemp(prefix="kalmeo-codec-")
    os.chmod(work, 0o755)
    server = None
    try:
        # Icecast refuses to run as root: then it drops to nobody.
        user = ("nobody", "nogroup") if os.geteuid() == 0 else None
        os.makedirs(f"{work}/log")
        if user:
            shutil.chown(f"{work}/log", *user)
        icecast_port = free_port()
        with open(f"{work}/icecast.xml", "w") as config:
            config.write(icecast_config(work, icecast_port, user))
        icecast = processes.start(["icecast2", "-c", f"{work}/icecast.xml"],
                                  stdout=subprocess.DEVNULL, stderr=open(f"{work}/icecast.err", "w"))
        if wait_until(lambda: icecast_sources(icecast_port) is not None, 15) is None:
            fail("Icecast did not start: " + open(f"{work}/icecast.err").read())

        for station, (mount, encoder, content_type) in STATIONS.items():
            processes.start(
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                 f"sine=frequency={220 * station}:sample_rate=44100", "-ac", "2", *encoder,
                 "-content_type", content_type,
                 f"icecast://source:{SOURCE_PASSWORD}@127.0.0.1:{icecast_port}/{mount}"],
                stdout=subprocess.DEVNULL, stderr=open(f"{work}/ffmpeg-{mount}.err", "w"))
        mounts = {m for m, _, _ in STATIONS.values()}
        if not wait_until(lambda: mounts <= set((icecast_sources(icecast_port) or {}).keys()), 20):
            fail(f"ffmpeg did not feed every mount: {icecast_sources(icecast_port)}")

        pages = Pages(icecast_port)
        host, port = portal_host.rsplit(":", 1)
        server = http.server.ThreadingHTTPServer((host, int(port)), pages.handler())
        threading.Thread(target=server.serve_forever, daemon=True).start()

        bus = processes.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        bus_address = bus.stdout.readline().strip()

        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": os.environ["DISPLAY"],
            "HOME": work,
            "XDG_CONFIG_HOME": f"{work}/config",
            "XDG_CACHE_HOME": f"{work}/cache",
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "NO_AT_BRIDGE": "1",
        }
        if "XAUTHORITY" in os.environ:
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        player = processes.start([program], env=env, stdout=open(f"{work}/player.out", "w"),
                                 stderr=subprocess.STDOUT)
        window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Kalmeo Player$").split("\n")[0]
        if not window:
            fail("the main window did not show: " + open(f"{work}/player.out").read())

        for station in STATIONS:
            # The station menu (Alt+V), then the station's item.
            keys = ["alt+v"] + ["Down"] * (station - 1) + ["Return"]
            xdotool("windowfocus", "--sync", window, "key", "--delay", "200", *keys)
            if not wait_until(lambda: pages.pages and pages.pages[-1] == station, 10):
                fail(f"picking station {station} did not load its page (pages loaded: {pages.pages})")
            played = wait_until(lambda: pages.played(station) >= PLAYED_SECONDS, 30)
            if not played:
                fail(f"station {station} ({CODEC_NAMES[station]}): the media clock advanced only "
                     f"{pages.played(station):.2f} s\n" + open(f"{work}/player.out").read()[-3000:])
            mount = STATIONS[station][0]
            listeners = wait_until(
                lambda: (lambda s: s if s and sum(s.values()) == 1 and s.get(mount) == 1 else None)(
                    icecast_sources(icecast_port)), 15)
            if not listeners:
                fail(f"after picking station {station} the server counts listeners {icecast_sources(icecast_port)}, "
                     f"want one, on /{mount}")
            print(f"station {station} ({CODEC_NAMES[station]}): played {pages.played(station):.1f} s, "
                  f"listeners {listeners}")

        # The engine names its media interface's bus name after the
        # application id; its DesktopEntry it leaves empty (WebKitGTK 2.50)
        # or fills with the id.
        players = media_players(bus_address)
        ours = [p for p in players if p[0].startswith(f"org.mpris.MediaPlayer2.{application_id}.")]
        if not ours:
            fail(f"no media interface on the bus is named after {application_id}: {players}")
        for name, entry, identity in ours:
            if entry not in ("", application_id) or identity != "Kalmeo Player":
                fail(f"{name} announces desktop entry '{entry}' and identity '{identity}'")
        print(f"media interface: {ours[0][0]}, desktop entry '{ours[0][1]}', identity '{ours[0][2]}'")

        xdotool("windowfocus", "--sync", window, "key", "ctrl+F4")
        try:
            code = player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("the program did not end")
        if code != 0:
            fail(f"the program ended with {code}")
        if icecast.poll() is not None:
            fail("Icecast ended during the test")
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        processes.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    print("codecs: MP3, AAC, Ogg Vorbis and Opus play; one listener after each switch")


if __name__ == "__main__":
    main()
