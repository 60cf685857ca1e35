"""Tests for the local demo portal, run against the real server process."""

import contextlib
import http.client
import itertools
import json
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

PORTAL = Path(__file__).resolve().parents[2] / "tools" / "demo-portal" / "portal.py"

STATIONS = {
    1: "Midnight Groove Radio",
    2: "Radio Kvelton",
    3: "Radio Sorbet",
    4: "Hlučné Radio",
}

# Generous: only there so a broken server fails instead of hanging the run.
PATIENCE = 15.0


class Portal:
    """One portal process on 127.0.0.1, port 0, with its own ready file,
    log and stderr capture in a temporary directory."""

    def __init__(self, *args):
        self._dir = tempfile.TemporaryDirectory(prefix="portal-test-")
        self.dir = Path(self._dir.name)
        self.ready_file = self.dir / "ready"
        self.log_file = self.dir / "log.jsonl"
        self._stderr = open(self.dir / "stderr.txt", "wb")
        self.proc = subprocess.Popen(
            [sys.executable, str(PORTAL), "--host", "127.0.0.1", "--port", "0",
             "--ready-file", str(self.ready_file), "--log", str(self.log_file),
             *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._stderr)
        self.port = self._wait_ready()

    def _wait_ready(self):
        deadline = time.monotonic() + PATIENCE
        while not self.ready_file.exists():
            if self.proc.poll() is not None:
                raise AssertionError("portal exited early:\n" + self.stderr())
            if time.monotonic() > deadline:
                raise AssertionError("no ready file:\n" + self.stderr())
            time.sleep(0.02)
        self.ready_text = self.ready_file.read_text()
        return int(self.ready_text)

    def stderr(self):
        self._stderr.flush()
        return (self.dir / "stderr.txt").read_text(errors="replace")

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port,
                                          timeout=PATIENCE)

    def get(self, target, headers=None):
        conn = self.connection()
        try:
            conn.request("GET", target, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.getheader("Content-Type"), resp.read()
        finally:
            conn.close()

    def events(self, name=None):
        if not self.log_file.exists():
            return []
        records = [json.loads(line) for line in
                   self.log_file.read_text(encoding="utf-8").splitlines()]
        return [r for r in records if name is None or r["event"] == name]

    def wait_event(self, name, **fields):
        deadline = time.monotonic() + PATIENCE
        while True:
            for record in self.events(name):
                if all(record.get(k) == v for k, v in fields.items()):
                    return record
            if time.monotonic() > deadline:
                raise AssertionError("no %s %r in log: %r"
                                     % (name, fields, self.events()))
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        """Sends `sig` and returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("portal ignored %s:\n%s"
                                 % (signal.Signals(sig).name, self.stderr()))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()
        self._dir.cleanup()


def start_portal(case, *args):
    portal = Portal(*args)
    case.addCleanup(portal.close)
    return portal


@contextlib.contextmanager
def open_stream(portal, target, headers=None):
    conn = portal.connection()
    try:
        conn.request("GET", target, headers=headers or {})
        resp = conn.getresponse()
        try:
            yield resp
        finally:
            resp.close()    # the response holds the socket open, not conn
    finally:
        conn.close()


def read_exactly(resp, size):
    data = b""
    while len(data) < size:
        chunk = resp.read(size - len(data))
        if not chunk:
            raise AssertionError("stream ended after %d bytes" % len(data))
        data += chunk
    return data


def audio_src(page):
    tag = re.search(r"<audio\b[^>]*>", page)
    if tag is None:
        raise AssertionError("no <audio> element")
    src = re.search(r'\bsrc="([^"]+)"', tag.group(0))
    if src is None:
        raise AssertionError("<audio> has no src: " + tag.group(0))
    return tag.group(0), src.group(1).replace("&amp;", "&")


WAV_HEADER = struct.Struct("<4sI4s4sIHHIIHH4sI")


class StartAndStopTest(unittest.TestCase):

    def test_ready_file_names_the_listening_port(self):
        portal = start_portal(self)
        self.assertRegex(portal.ready_text, r"\A[1-9][0-9]*\n\Z")
        # Written by rename: no temporary file is left beside it.
        self.assertEqual(sorted(p.name for p in portal.dir.iterdir()),
                         ["log.jsonl", "ready", "stderr.txt"])
        with socket.create_connection(("127.0.0.1", portal.port),
                                      timeout=PATIENCE):
            pass

    def test_stop_signals_exit_zero(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                portal = start_portal(self)
                self.assertEqual(portal.get("/index.php?id=1&styl=0")[0], 200)
                self.assertEqual(portal.stop(sig), 0, portal.stderr())


class SharedPortalTest(unittest.TestCase):
    """Pages, streams and the log, served by one portal."""

    @classmethod
    def setUpClass(cls):
        cls.portal = Portal()
        cls.addClassCleanup(cls.portal.close)

    def page(self, query):
        status, ctype, body = self.portal.get("/index.php" + query)
        self.assertEqual(status, 200, query)
        self.assertEqual(ctype, "text/html; charset=utf-8")
        return body.decode("utf-8")

    def test_each_station_page_names_it_and_autoplays_its_stream(self):
        for station, name in STATIONS.items():
            with self.subTest(station=station):
                page = self.page("?id=%d&styl=0" % station)
                self.assertIn(name, page)
                tag, src = audio_src(page)
                self.assertRegex(tag, r"\bautoplay\b")
                self.assertRegex(tag, r"\bcontrols\b")
                self.assertIn("play()", page)
                # Stations must not share one stream.
                self.assertIn("id=%d" % station, src)
                self.assertNotIn(name, self.page("?id=%d&styl=0"
                                                 % (station % 4 + 1)))

    def test_styl_picks_one_of_three_themes_or_the_default(self):
        themed = {}
        for styl in (0, 1, 2):
            page = self.page("?id=2&styl=%d" % styl)
            self.assertIn("Theme %d" % styl, page)
            themed[styl] = page
        for a, b in itertools.combinations(themed, 2):
            self.assertNotEqual(themed[a], themed[b], (a, b))
            bg = lambda p: re.search(r"--bg:([^;]+);", p).group(1)
            self.assertNotEqual(bg(themed[a]), bg(themed[b]), (a, b))

        default = self.page("?id=2")
        self.assertIn("Radio Kvelton", default)
        for page in themed.values():
            self.assertNotEqual(page, default)
        for styl in ("9", "-1", "abc", "", "1.5", "+1", "3"):
            with self.subTest(styl=styl):
                page = self.page("?id=2&styl=" + styl)
                self.assertEqual(page, default)
                self.assertNotRegex(page, r"Theme [0-9]")

    def test_unknown_targets_are_404_pages(self):
        for target in ("/index.php?id=0&styl=0", "/index.php?id=5&styl=1",
                       "/index.php?id=abc", "/index.php?styl=1",
                       "/stream?id=7", "/", "/index.html", "/update_player"):
            with self.subTest(target=target):
                status, ctype, body = self.portal.get(target)
                self.assertEqual(status, 404)
                self.assertEqual(ctype, "text/html; charset=utf-8")
                self.assertIn(b"<html", body)

    def test_new_window_page_links_its_address_into_a_new_window(self):
        to = 'http://127.0.0.1:9/x?a=1&b="2"'
        status, ctype, body = self.portal.get(
            "/new-window?to=" + urllib.parse.quote(to, safe=""))
        self.assertEqual(status, 200)
        self.assertEqual(ctype, "text/html; charset=utf-8")
        page = body.decode("utf-8")
        self.assertIn('href="http://127.0.0.1:9/x?a=1&amp;b=&quot;2&quot;" '
                      'target="_blank"', page)
        self.assertIn('fetch("/new-window-shown")', page)
        self.assertEqual(self.portal.get("/new-window-shown")[0], 200)

    def test_page_stream_is_endless_wav_and_logged(self):
        _, src = audio_src(self.page("?id=3&styl=1"))
        # Media engines probe with an open range; it gets the whole stream.
        with open_stream(self.portal, src, {"Range": "bytes=0-"}) as resp:
            self.assertEqual(resp.status, 200)
            self.assertEqual(resp.getheader("Content-Type"), "audio/wav")
            self.assertIsNone(resp.getheader("Content-Length"))
            header = WAV_HEADER.unpack(read_exactly(resp, WAV_HEADER.size))
            self.assertEqual(header, (
                b"RIFF", 0xFFFFFFFF, b"WAVE",
                b"fmt ", 16, 1, 1, 22050, 44100, 2, 16,
                b"data", 0xFFFFFFFF))
            audio = read_exactly(resp, 96 * 1024)
        samples = struct.unpack("<%dh" % (len(audio) // 2), audio)
        self.assertGreater(max(abs(s) for s in samples), 3000, "silent")

        flowing = self.portal.wait_event("stream-flowing", station=3)
        self.assertEqual(flowing["bytes"], 65536)
        # Closing our end must end the server's stream too.
        ended = self.portal.wait_event("stream-ended", station=3)
        self.assertGreaterEqual(ended["bytes"], 96 * 1024)

    def test_internet_explorers_engine_gets_the_mp3_stream(self):
        trident = {"User-Agent": "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; Trident/7.0)"}
        status, _, body = self.portal.get("/index.php?id=2&styl=1", trident)
        self.assertEqual(status, 200)
        _, src = audio_src(body.decode("utf-8"))
        self.assertEqual(src, "/stream.mp3?id=2")
        # Every other engine keeps the WAV stream.
        self.assertEqual(audio_src(self.page("?id=2&styl=1"))[1], "/stream?id=2")
        if shutil.which("lame") is None:
            self.skipTest("LAME is not installed: the MP3 stream cannot be checked")
        with open_stream(self.portal, src) as resp:
            self.assertEqual(resp.status, 200)
            self.assertEqual(resp.getheader("Content-Type"), "audio/mpeg")
            frames = read_exactly(resp, 16 * 1024)
        # An MPEG audio frame starts with eleven set bits.
        self.assertEqual(frames[0], 0xFF)
        self.assertEqual(frames[1] & 0xE0, 0xE0)

    def test_stations_stream_different_audio(self):
        audio = {}
        for station in STATIONS:
            with open_stream(self.portal, "/stream?id=%d" % station) as resp:
                read_exactly(resp, WAV_HEADER.size)
                audio[station] = read_exactly(resp, 64 * 1024)
        for a, b in itertools.combinations(audio, 2):
            self.assertNotEqual(audio[a], audio[b], (a, b))

    def test_log_records_each_request_with_user_agent(self):
        conn = self.portal.connection()
        try:
            conn.request("GET", "/update_player.php?ver=2.1",
                         headers={"User-Agent": "kalmeo-player"})
            self.assertEqual(conn.getresponse().read(),
                             b"[verze]\r\nnova=0\r\n")
        finally:
            conn.close()
        record = self.portal.wait_event(
            "request", target="/update_player.php?ver=2.1",
            user_agent="kalmeo-player")
        self.assertEqual(record["method"], "GET")
        self.assertEqual(record["path"], "/update_player.php")
        self.assertEqual(record["query"], "ver=2.1")
        self.assertIsInstance(record["time"], float)
        self.assertIn("kalmeo-player", self.portal.stderr())


class UpdateReplyTest(unittest.TestCase):

    CASES = [
        ([], 200, b"[verze]\r\nnova=0\r\n"),
        (["--update-body", r"[verze]\nnova=1\n", "--update-status", "503"],
         503, b"[verze]\nnova=1\n"),
        # An escaped backslash must not start another escape.
        (["--update-body", r"a\\tb\tc\x"], 200, b"a\\tb\tc\\x"),
        (["--update-delay", "0.3", "--update-status", "404"], 404,
         b"[verze]\r\nnova=0\r\n"),
    ]

    def test_configured_reply(self):
        for args, status, body in self.CASES:
            with self.subTest(args=args):
                portal = start_portal(self, *args)
                got = portal.get("/update_player.php?ver=2.1",
                                 {"User-Agent": "kalmeo-player"})
                self.assertEqual(got, (status, "text/plain", body))

    def test_stall_holds_the_client_until_sigterm(self):
        portal = start_portal(self, "--update-stall")
        with open_stream(portal, "/stream?id=1") as resp, \
                socket.create_connection(("127.0.0.1", portal.port),
                                         timeout=PATIENCE) as stalled:
            read_exactly(resp, WAV_HEADER.size)
            # Sending, not still composing its loop: only then does the stop
            # below find the stream where it can end it.
            portal.wait_event("stream-flowing", station=1)
            stalled.sendall(b"GET /update_player.php?ver=2.1 HTTP/1.1\r\n"
                            b"Host: 127.0.0.1\r\n"
                            b"User-Agent: kalmeo-player\r\n\r\n")
            portal.wait_event("request", path="/update_player.php")
            stalled.settimeout(1.0)
            with self.assertRaises(socket.timeout):
                stalled.recv(1)

            self.assertEqual(portal.stop(signal.SIGTERM), 0, portal.stderr())
            # Both connections are closed, the stalled one without a reply.
            stalled.settimeout(PATIENCE)
            try:
                self.assertEqual(stalled.recv(1), b"")
            except ConnectionResetError:
                pass
            while resp.read(64 * 1024):
                pass
        ended = portal.wait_event("stream-ended", station=1)
        self.assertEqual(ended["reason"], "server-stopping")


class OutageTest(unittest.TestCase):
    """The switches that take the portal away and bring it back."""

    def read_stream(self, portal, collected, done):
        conn = portal.connection()
        try:
            conn.request("GET", "/stream?id=2")
            resp = conn.getresponse()
            while True:
                chunk = resp.read(4096)
                if not chunk:
                    break
                collected.append(len(chunk))
        except OSError:
            pass
        finally:
            conn.close()
            done.set()

    def test_down_refuses_on_the_same_port_and_up_serves_there_again(self):
        portal = start_portal(self)
        self.assertEqual(portal.get("/index.php?id=1&styl=0")[0], 200)
        collected, done = [], threading.Event()
        threading.Thread(target=self.read_stream, args=(portal, collected, done), daemon=True).start()
        portal.wait_event("stream-flowing", station=2)

        portal.proc.send_signal(signal.SIGUSR1)
        portal.wait_event("portal-down")
        self.assertTrue(done.wait(PATIENCE), "the playing stream was not dropped")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", portal.port), timeout=PATIENCE).close()

        portal.proc.send_signal(signal.SIGUSR2)
        portal.wait_event("portal-up")
        status, _, body = portal.get("/index.php?id=1&styl=0")
        self.assertEqual(status, 200)
        self.assertIn(b"Midnight Groove Radio", body)
        self.assertEqual(portal.stop(), 0, portal.stderr())

    def test_a_cut_ends_the_playing_streams_and_nothing_else(self):
        portal = start_portal(self)
        collected, done = [], threading.Event()
        threading.Thread(target=self.read_stream, args=(portal, collected, done), daemon=True).start()
        portal.wait_event("stream-flowing", station=2)
        portal.proc.send_signal(signal.SIGHUP)
        self.assertTrue(done.wait(PATIENCE), "the stream was not cut")
        self.assertEqual(portal.wait_event("stream-ended", station=2)["reason"], "cut")
        self.assertEqual(portal.get("/index.php?id=2&styl=0")[0], 200)
        self.assertEqual(portal.stop(), 0, portal.stderr())

    def test_pages_that_try_the_browsers_limits(self):
        portal = start_portal(self)
        self.assertEqual(portal.get("/empty-error")[::2], (503, b""))
        status, _, body = portal.get("/hog-memory")
        self.assertEqual(status, 200)
        self.assertIn(b"Uint8Array", body)
        status, _, body = portal.get("/hog-cpu")
        self.assertEqual(status, 200)
        self.assertIn(b"for (;;)", body)


if __name__ == "__main__":
    unittest.main()
