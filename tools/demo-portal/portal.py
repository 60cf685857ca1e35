#!/usr/bin/env python3
"""Local demo portal for Kalmeo Player: station pages, synthesised audio
streams and the update check, so the player runs end to end offline."""

import argparse
import html
import json
import math
import os
import random
import re
import signal
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from operator import add
from urllib.parse import parse_qsl, urlsplit

SAMPLE_RATE = 22050
BYTES_PER_SECOND = SAMPLE_RATE * 2      # 16-bit mono
STREAM_LEAD_SECONDS = 2.0               # how far ahead of real time we send
STREAM_CHUNK = 4410                     # 0.1 s of audio per write
FLOWING_MARK = 64 * 1024                # audio bytes before "stream-flowing"
STREAMING_SIZE = 0xFFFFFFFF             # RIFF/data size of an endless stream

STATIONS = {
    1: "Midnight Groove Radio",
    2: "Radio Kvelton",
    3: "Radio Sorbet",
    4: "Hlučné Radio",
}

DEFAULT_UPDATE_BODY = r"[verze]\r\nnova=0\r\n"


# --------------------------------------------------------------------------
# Logging


class EventLog:
    """JSON lines for tests and scripts, short human lines on stderr."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def event(self, name, **fields):
        if self._file is None:
            return
        record = {"event": name, "time": time.time()}
        record.update(fields)
        line = json.dumps(record) + "\n"
        with self._lock:
            if self._file is not None:
                self._file.write(line)
                self._file.flush()

    @staticmethod
    def say(text):
        try:
            sys.stderr.write("[portal] %s\n" % text)
            sys.stderr.flush()
        except (OSError, ValueError):
            pass

    def close(self):
        with self._lock:
            if self._file is not None:
                self._file.close()
                self._file = None


# --------------------------------------------------------------------------
# Music synthesis: each station is one seamless loop rendered once, then
# repeated forever by the stream.

def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def _voice_samples(voice, freq, length, velocity):
    """Samples of one note lasting `length` seconds (tail included)."""
    n = int(length * SAMPLE_RATE)
    w = 2.0 * math.pi * freq / SAMPLE_RATE
    sin = math.sin
    exp = math.exp
    sr = float(SAMPLE_RATE)
    out = [0.0] * n
    if voice == "epiano":
        # Soft electric-piano: a touch of second harmonic, bell-ish attack.
        d1, d2 = exp(-1.0 / (0.9 * sr)), exp(-1.0 / (0.25 * sr))
        e1 = e2 = 1.0
        for i in range(n):
            p = w * i
            out[i] = sin(p) * e1 + 0.3 * sin(2 * p) * e2
            e1 *= d1
            e2 *= d2
    elif voice == "pluck":
        d1, d2 = exp(-1.0 / (0.45 * sr)), exp(-1.0 / (0.16 * sr))
        d3 = exp(-1.0 / (0.07 * sr))
        e1 = e2 = e3 = 1.0
        for i in range(n):
            p = w * i
            out[i] = (sin(p) * e1 + 0.45 * sin(2 * p) * e2
                      + 0.2 * sin(3 * p) * e3)
            e1 *= d1
            e2 *= d2
            e3 *= d3
    elif voice == "bell":
        # Music box: fundamental plus a quickly fading inharmonic partial.
        d1, d2 = exp(-1.0 / (1.1 * sr)), exp(-1.0 / (0.22 * sr))
        e1 = e2 = 1.0
        for i in range(n):
            p = w * i
            out[i] = sin(p) * e1 + 0.35 * sin(2.76 * p) * e2
            e1 *= d1
            e2 *= d2
    elif voice == "pad":
        # Slow swell with a faint detuned partner for warmth.
        attack = 0.35 * sr
        w2 = w * 1.004
        for i in range(n):
            env = i / attack if i < attack else 1.0
            out[i] = env * (0.6 * sin(w * i) + 0.4 * sin(w2 * i))
    elif voice == "bass":
        d1 = exp(-1.0 / (0.5 * sr))
        e1 = 1.0
        for i in range(n):
            p = w * i
            out[i] = (sin(p) + 0.25 * sin(2 * p)) * e1
            e1 *= d1
    elif voice == "kick":
        # Pitch drop from ~110 Hz to ~45 Hz gives a round, soft thump.
        phase = 0.0
        df, da = exp(-1.0 / (0.04 * sr)), exp(-1.0 / (0.13 * sr))
        ef = ea = 1.0
        step = 2.0 * math.pi / sr
        for i in range(n):
            phase += step * (45.0 + 65.0 * ef)
            out[i] = sin(phase) * ea
            ef *= df
            ea *= da
    elif voice == "hat":
        # Differentiated noise is brighter than plain noise; keep it short.
        da = exp(-1.0 / (0.025 * sr))
        ea = 0.5
        prev = 0.0
        uniform = random.Random(7).uniform    # every hit sounds alike
        for i in range(n):
            x = uniform(-1.0, 1.0)
            out[i] = (x - prev) * ea
            prev = x
            ea *= da
    else:
        raise ValueError(voice)

    # Short fades keep note edges click-free.
    edge = min(n // 2, int(0.004 * sr))
    for i in range(edge):
        g = i / edge
        out[i] *= g
        out[n - 1 - i] *= g
    if velocity != 1.0:
        out = [x * velocity for x in out]
    return out


def _render_loop(beats, bpm, notes):
    """notes: (start_beat, length_beats, midi_or_None, voice, velocity)."""
    beat = 60.0 / bpm
    total = int(round(beats * beat * SAMPLE_RATE))
    mix = [0.0] * total
    # Release time after a note's nominal end; the note fades out over it.
    tails = {"epiano": 0.6, "pluck": 0.5, "bell": 1.2, "pad": 0.4,
             "bass": 0.15, "kick": 0.25, "hat": 0.06}
    for start, length, note, voice, velocity in notes:
        freq = midi_hz(note) if note is not None else 0.0
        samples = _voice_samples(voice, freq, length * beat + tails[voice],
                                 velocity)
        n = len(samples)
        rel = min(n, int(tails[voice] * SAMPLE_RATE))
        for i in range(n - rel, n):
            samples[i] *= (n - i) / rel
        # Wrap the ringing tail around so the loop joins seamlessly.
        pos = int(round(start * beat * SAMPLE_RATE)) % total
        while samples:
            part, samples = samples[:total - pos], samples[total - pos:]
            mix[pos:pos + len(part)] = map(add, mix[pos:pos + len(part)], part)
            pos = 0
    peak = max(1e-9, max(abs(x) for x in mix))
    scale = 0.55 * 32767.0 / peak
    pcm = [int(round(x * scale)) for x in mix]
    return struct.pack("<%dh" % len(pcm), *pcm)


def _chord_notes(start, length, chord, voice, velocity):
    return [(start, length, n, voice, velocity) for n in chord]


def _midnight_groove():
    # Slow minor ii-V-I with walking bass and brushed hats, swung.
    chords = [
        ([62, 65, 69, 72, 76], [38, 41, 45, 48]),      # Dm9
        ([59, 65, 69, 71, 76], [43, 47, 50, 53]),      # G13
        ([59, 64, 67, 71, 74], [36, 40, 43, 47]),      # Cmaj9
        ([61, 64, 67, 70, 73], [45, 49, 52, 55]),      # A7b9
    ]
    notes = []
    for bar, (chord, walk) in enumerate(chords):
        b = bar * 4
        notes += _chord_notes(b, 1.5, chord, "epiano", 0.22)
        notes += _chord_notes(b + 2.66, 1.0, chord[1:], "epiano", 0.16)
        for q, n in enumerate(walk):
            notes.append((b + q, 0.9, n, "bass", 0.7))
        for q in (1, 3):
            notes.append((b + q, 0.1, None, "hat", 0.25))
            notes.append((b + q + 0.66, 0.1, None, "hat", 0.15))
    return _render_loop(16, 84, notes)


def _kvelton():
    # Bright pop I-V-vi-IV in G, plucked eighth-note arpeggios.
    chords = [
        ([55, 59, 62, 67], 43),     # G
        ([50, 54, 57, 62], 38),     # D
        ([52, 55, 59, 64], 40),     # Em
        ([48, 52, 55, 60], 36),     # C
    ]
    pattern = [0, 1, 2, 3, 2, 1, 2, 3]
    notes = []
    for bar, (chord, root) in enumerate(chords):
        b = bar * 4
        for e, idx in enumerate(pattern):
            notes.append((b + e * 0.5, 0.5, chord[idx] + 12, "pluck", 0.35))
        notes.append((b, 1.8, root, "bass", 0.8))
        notes.append((b + 2, 1.8, root, "bass", 0.7))
        notes.append((b, 0.3, None, "kick", 0.6))
        notes.append((b + 2, 0.3, None, "kick", 0.5))
    return _render_loop(16, 112, notes)


def _sorbet():
    # Gentle waltz: music-box melody over pad chords, F - Dm - Bb - C.
    chords = [[53, 57, 60], [50, 53, 57], [46, 50, 53], [48, 52, 55]]
    melody = [
        (0, 1, 72), (1, 1, 74), (2, 1, 77),
        (3, 2, 76), (5, 1, 74),
        (6, 1, 70), (7, 1, 72), (8, 1, 74),
        (9, 3, 72),
        (12, 1, 69), (13, 1, 72), (14, 1, 77),
        (15, 2, 74), (17, 1, 72),
        (18, 1, 70), (19, 1, 69), (20, 1, 67),
        (21, 3, 72),
    ]
    notes = []
    for bar in range(8):
        chord = chords[bar % 4]
        notes += _chord_notes(bar * 3, 3, chord, "pad", 0.12)
        notes.append((bar * 3, 1.0, chord[0] - 12, "bass", 0.45))
    for start, length, n in melody:
        notes.append((start, length, n, "bell", 0.4))
    return _render_loop(24, 96, notes)


def _hlucne():
    # Four-on-the-floor dance groove: kick, off-beat hats, syncopated bass.
    chords = [[57, 60, 64], [53, 57, 60], [48, 52, 55], [55, 59, 62]]
    riffs = [[45, 45, 57, 45], [41, 41, 53, 41], [36, 36, 48, 36],
             [43, 43, 55, 43]]
    riff_at = [0.0, 0.75, 1.5, 2.5]
    notes = []
    for bar in range(4):
        b = bar * 4
        notes += _chord_notes(b, 3.8, chords[bar], "pad", 0.1)
        for q in range(4):
            notes.append((b + q, 0.3, None, "kick", 0.9))
            notes.append((b + q + 0.5, 0.1, None, "hat", 0.4))
            notes.append((b + q + 0.75, 0.1, None, "hat", 0.15))
        for at, n in zip(riff_at, riffs[bar]):
            notes.append((b + at, 0.45, n, "bass", 0.6))
        notes.append((b + 3.5, 0.4, riffs[bar][0] + 7, "bass", 0.5))
    return _render_loop(16, 124, notes)


_COMPOSERS = {1: _midnight_groove, 2: _kvelton, 3: _sorbet, 4: _hlucne}


class LoopCache:
    """Renders each station's loop once; concurrent askers wait for it."""

    def __init__(self):
        self._loops = {}
        self._locks = {sid: threading.Lock() for sid in _COMPOSERS}

    def get(self, station):
        loop = self._loops.get(station)
        if loop is None:
            with self._locks[station]:
                loop = self._loops.get(station)
                if loop is None:
                    loop = _COMPOSERS[station]()
                    self._loops[station] = loop
        return loop

    def warm_up(self, stop):
        for station in _COMPOSERS:
            if stop.is_set():
                return
            self.get(station)


def wav_header():
    # PCM, mono, 16-bit; sizes set to the maximum mean "keeps on going".
    return struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", STREAMING_SIZE, b"WAVE",
        b"fmt ", 16, 1, 1, SAMPLE_RATE, BYTES_PER_SECOND, 2, 16,
        b"data", STREAMING_SIZE)


# --------------------------------------------------------------------------
# Pages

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
<audio id="player" src="/stream?id={sid}" autoplay controls preload="auto"></audio>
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


def parse_decimal(text):
    """Plain non-negative decimal, or None (signs, blanks, words)."""
    if text is None or not re.fullmatch(r"[0-9]{1,9}", text):
        return None
    return int(text)


def station_page(station, styl):
    if styl in _THEMES:
        label, css_vars = _THEMES[styl]
        cls = "theme-%d" % styl
    else:
        label, css_vars = _DEFAULT_THEME
        cls = "theme-default"
    return _PAGE.format(name=html.escape(STATIONS[station]), sid=station,
                        label=html.escape(label), vars=css_vars,
                        css=_BASE_CSS, cls=cls)


def not_found_page(what):
    return _NOT_FOUND.format(what=html.escape(what))


# --------------------------------------------------------------------------
# HTTP


class PortalServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False      # we join handler threads ourselves, bounded

    def __init__(self, address, options, log):
        host = address[0]
        info = socket.getaddrinfo(host, address[1], type=socket.SOCK_STREAM,
                                  flags=socket.AI_PASSIVE)
        self.address_family = info[0][0]
        self.options = options
        self.log = log
        self.stopping = threading.Event()
        self.loops = LoopCache()
        self._active = {}
        self._active_lock = threading.Lock()
        super().__init__(info[0][4][:2], PortalHandler)

    def track(self, sock):
        with self._active_lock:
            self._active[sock] = threading.current_thread()

    def untrack(self, sock):
        with self._active_lock:
            self._active.pop(sock, None)

    def close_connections(self, timeout):
        # Shutting the sockets down wakes threads blocked in recv/send.
        with self._active_lock:
            active = list(self._active.items())
        for sock, _ in active:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        deadline = time.monotonic() + timeout
        for _, thread in active:
            thread.join(max(0.0, deadline - time.monotonic()))

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class PortalHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KalmeoDemoPortal/1.0"

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        self.server.track(self.connection)

    def finish(self):
        try:
            super().finish()
        finally:
            self.server.untrack(self.connection)

    # BaseHTTPRequestHandler's own access lines are replaced by ours.
    def log_request(self, code="-", size="-"):
        pass

    def log_message(self, fmt, *args):
        EventLog.say("%s %s" % (self.client_address[0], fmt % args))

    def do_GET(self):
        self._dispatch(head=False)

    def do_HEAD(self):
        self._dispatch(head=True)

    def _other_method(self):
        self._record()
        self._send_html(404, not_found_page("Only GET is served here."),
                        head=False)

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _other_method

    def _record(self):
        target = self.path
        parts = urlsplit(target)
        ua = self.headers.get("User-Agent")
        self.server.log.event("request", method=self.command,
                              path=parts.path, query=parts.query,
                              target=target, user_agent=ua)
        EventLog.say("%s %s %s ua=%s" % (self.client_address[0], self.command,
                                         target, json.dumps(ua)))
        return parts

    def _dispatch(self, head):
        parts = self._record()
        # Last value wins for repeated keys, as with PHP's $_GET.
        query = dict(parse_qsl(parts.query, keep_blank_values=True))
        if parts.path == "/index.php":
            station = parse_decimal(query.get("id"))
            if station not in STATIONS:
                self._send_html(404, not_found_page("No such station."), head)
                return
            page = station_page(station, parse_decimal(query.get("styl")))
            self._send_html(200, page, head)
        elif parts.path == "/stream":
            station = parse_decimal(query.get("id"))
            if station not in STATIONS:
                self._send_html(404, not_found_page("No such stream."), head)
                return
            self._stream(station, head)
        elif parts.path == "/update_player.php":
            self._update(head)
        elif parts.path == "/new-window":
            self._send_html(200, new_window_page(query.get("to", "")), head)
        elif parts.path == "/new-window-shown":
            self._send_body(200, "text/plain", b"", head)
        else:
            self._send_html(404, not_found_page("Nothing lives here."), head)

    def _send_body(self, code, ctype, body, head):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def _send_html(self, code, text, head):
        self._send_body(code, "text/html; charset=utf-8",
                        text.encode("utf-8"), head)

    # -- update check -------------------------------------------------------

    def _update(self, head):
        opts = self.server.options
        if opts.update_stall:
            self._stall()
            return
        if opts.update_delay > 0 and self._wait_or_gone(opts.update_delay):
            return
        self._send_body(opts.update_status, "text/plain",
                        opts.update_body.encode("utf-8"), head)

    def _stall(self):
        # Say nothing; hold the line until the client hangs up or we stop.
        self.close_connection = True
        while not self._wait_or_gone(3600):
            pass

    def _wait_or_gone(self, seconds):
        """Waits up to `seconds`; True when the client left or we are
        stopping, so the caller must give up."""
        deadline = time.monotonic() + seconds
        sock = self.connection
        while True:
            if self.server.stopping.is_set():
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            sock.settimeout(min(left, 0.2))
            try:
                data = sock.recv(4096, socket.MSG_PEEK)
                if not data:
                    return True
                # A pipelined request stays queued; don't spin on it.
                self.server.stopping.wait(min(left, 0.2))
            except socket.timeout:
                pass
            except OSError:
                return True
            finally:
                try:
                    sock.settimeout(None)
                except OSError:
                    pass

    # -- audio stream --------------------------------------------------------

    def _stream(self, station, head):
        # Range requests get the whole live stream: there is nothing to seek.
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Accept-Ranges", "none")
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        sent = 0
        reason = "client-gone"
        log = self.server.log
        stopping = self.server.stopping
        try:
            self.wfile.write(wav_header())
            loop = self.server.loops.get(station)
            pos = 0
            flowing = False
            start = time.monotonic()
            while True:
                if stopping.is_set():
                    reason = "server-stopping"
                    break
                ahead = sent / BYTES_PER_SECOND - (time.monotonic() - start)
                if ahead > STREAM_LEAD_SECONDS:
                    stopping.wait(ahead - STREAM_LEAD_SECONDS)
                    continue
                size = STREAM_CHUNK
                if not flowing:
                    size = min(size, FLOWING_MARK - sent)
                chunk = loop[pos:pos + size]
                if len(chunk) < size:
                    chunk += loop[:size - len(chunk)]
                pos = (pos + size) % len(loop)
                self.wfile.write(chunk)
                sent += len(chunk)
                if not flowing and sent >= FLOWING_MARK:
                    flowing = True
                    log.event("stream-flowing", station=station, bytes=sent)
        except OSError:
            if stopping.is_set():
                reason = "server-stopping"
        finally:
            log.event("stream-ended", station=station, bytes=sent,
                      reason=reason)
            EventLog.say("stream %d ended after %d audio bytes (%s)"
                         % (station, sent, reason))


# --------------------------------------------------------------------------
# Command line


def unescape(text):
    table = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: table.get(m.group(1), m.group(0)),
                  text, flags=re.S)


def _status(text):
    code = int(text)
    if not 200 <= code <= 599:
        raise argparse.ArgumentTypeError("status must be 200..599")
    return code


def _seconds(text):
    value = float(text)
    if not (value >= 0 and math.isfinite(value)):
        raise argparse.ArgumentTypeError("delay must be >= 0")
    return value


def _port(text):
    value = int(text)
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError("port must be 0..65535")
    return value


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Local demo portal for Kalmeo Player.")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=_port, default=47831,
                   help="0 picks a free port")
    p.add_argument("--ready-file",
                   help="write the listening port here once ready")
    p.add_argument("--log", help="append JSON lines about requests here")
    p.add_argument("--update-body", default=DEFAULT_UPDATE_BODY,
                   help=r"update reply; \n \r \t \\ are interpreted")
    p.add_argument("--update-status", type=_status, default=200)
    p.add_argument("--update-delay", type=_seconds, default=0.0,
                   metavar="SECONDS")
    p.add_argument("--update-stall", action="store_true",
                   help="accept the update request and never answer")
    opts = p.parse_args(argv)
    opts.update_body = unescape(opts.update_body)
    return opts


def write_ready_file(path, port):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main(argv=None):
    opts = parse_args(sys.argv[1:] if argv is None else argv)

    # Signals go to the main thread's sigwait only; every thread started
    # from here on inherits the blocked mask.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)

    try:
        log = EventLog(opts.log)
    except OSError as e:
        EventLog.say("cannot open log: %s" % e)
        return 2
    try:
        server = PortalServer((opts.host, opts.port), opts, log)
    except OSError as e:
        EventLog.say("cannot listen on %s:%d: %s" % (opts.host, opts.port, e))
        log.close()
        return 2

    port = server.server_address[1]
    serving = threading.Thread(target=server.serve_forever,
                               kwargs={"poll_interval": 0.1},
                               name="serve", daemon=True)
    serving.start()
    threading.Thread(target=server.loops.warm_up, args=(server.stopping,),
                     name="warm-up", daemon=True).start()
    if opts.ready_file:
        try:
            write_ready_file(opts.ready_file, port)
        except OSError as e:
            EventLog.say("cannot write ready file: %s" % e)
            server.server_close()
            log.close()
            return 2
    EventLog.say("listening on http://%s:%d/" % (opts.host, port))

    signum = signal.sigwait(stop_signals)
    EventLog.say("%s received, stopping" % signal.Signals(signum).name)
    server.stopping.set()
    server.shutdown()
    server.close_connections(timeout=3.0)
    server.server_close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
