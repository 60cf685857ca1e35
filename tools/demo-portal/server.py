"""The demo portal's HTTP server: routes requests to the pages, the audio
streams and the update reply, and logs what happened."""

import json
import re
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

import mp3
from pages import STATIONS, hog_cpu_page, hog_memory_page, new_window_page, not_found_page, station_page
from synth import BYTES_PER_SECOND, SAMPLE_RATE, LoopCache, wav_header

STREAM_LEAD_SECONDS = 2.0               # how far ahead of real time we send
STREAM_CHUNK = 4410                     # 0.1 s of audio per write
FLOWING_MARK = 64 * 1024                # audio bytes before "stream-flowing"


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


def plays_mp3_only(user_agent):
    """Whether the page is asked for by Internet Explorer's engine (Trident),
    which the Windows build embeds."""
    return user_agent is not None and ("Trident/" in user_agent or "MSIE " in user_agent)


def parse_decimal(text):
    """Plain non-negative decimal, or None (signs, blanks, words)."""
    if text is None or not re.fullmatch(r"[0-9]{1,9}", text):
        return None
    return int(text)


class PortalServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False      # we join handler threads ourselves, bounded

    def __init__(self, address, options, log, loops=None, mp3_loops=None):
        host = address[0]
        info = socket.getaddrinfo(host, address[1], type=socket.SOCK_STREAM,
                                  flags=socket.AI_PASSIVE)
        self.address_family = info[0][0]
        self.options = options
        self.log = log
        self.stopping = threading.Event()
        self.loops = loops or LoopCache()
        self.mp3_loops = mp3_loops or mp3.Mp3Loops(self.loops.get, SAMPLE_RATE)
        # Raised by cut_streams: streams started before it end.
        self.cuts = 0
        self._active = {}
        self._active_lock = threading.Lock()
        super().__init__(info[0][4][:2], PortalHandler)

    def track(self, sock):
        with self._active_lock:
            self._active[sock] = threading.current_thread()

    def untrack(self, sock):
        with self._active_lock:
            self._active.pop(sock, None)

    def cut_streams(self):
        self.cuts += 1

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
            # The engine Windows embeds plays MP3 but not WAV.
            stream = "/stream.mp3" if plays_mp3_only(self.headers.get("User-Agent")) else "/stream"
            page = station_page(station, parse_decimal(query.get("styl")), stream)
            self._send_html(200, page, head)
        elif parts.path in ("/stream", "/stream.mp3"):
            station = parse_decimal(query.get("id"))
            if station not in STATIONS:
                self._send_html(404, not_found_page("No such stream."), head)
                return
            if parts.path == "/stream":
                self._stream(station, head, "audio/wav", wav_header(), self.server.loops.get, BYTES_PER_SECOND)
            elif not mp3.available():
                self._send_html(503, not_found_page("The MP3 streams need LAME (apt-get install lame)."), head)
            else:
                self._stream(station, head, mp3.CONTENT_TYPE, b"", self.server.mp3_loops.get,
                             mp3.BYTES_PER_SECOND)
        elif parts.path == "/update_player.php":
            self._update(head)
        elif parts.path == "/new-window":
            self._send_html(200, new_window_page(query.get("to", "")), head)
        elif parts.path in ("/new-window-shown", "/hog-cpu-spinning"):
            self._send_body(200, "text/plain", b"", head)
        elif parts.path == "/empty-error":
            self._send_body(503, "text/html", b"", head)
        elif parts.path == "/hog-memory":
            self._send_html(200, hog_memory_page(), head)
        elif parts.path == "/hog-cpu":
            self._send_html(200, hog_cpu_page(), head)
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

    def _stream(self, station, head, content_type, header, loop_of, bytes_per_second):
        # Range requests get the whole live stream: there is nothing to seek.
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", content_type)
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
        cuts = self.server.cuts
        try:
            self.wfile.write(header)
            loop = loop_of(station)
            pos = 0
            flowing = False
            start = time.monotonic()
            while True:
                if stopping.is_set():
                    reason = "server-stopping"
                    break
                if self.server.cuts != cuts:
                    reason = "cut"
                    break
                ahead = sent / bytes_per_second - (time.monotonic() - start)
                if ahead > STREAM_LEAD_SECONDS:
                    stopping.wait(min(ahead - STREAM_LEAD_SECONDS, 0.1))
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
