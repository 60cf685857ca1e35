#!/usr/bin/env python3
"""Local demo portal for Kalmeo Player: station pages, synthesised audio
streams and the update check, so the player runs end to end offline.

The command line and the start-up live here; the music is in synth.py, the
HTML in pages.py and the HTTP server in server.py."""

import argparse
import math
import os
import re
import signal
import sys
import threading

# The tool runs from the source tree; keep it free of bytecode caches.
sys.dont_write_bytecode = True

from server import EventLog, PortalServer  # noqa: E402

DEFAULT_UPDATE_BODY = r"[verze]\r\nnova=0\r\n"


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


class Portal:
    """The server on its port, which can go away and come back on the same
    port, keeping its log and its rendered music."""

    def __init__(self, opts, log):
        self.opts = opts
        self.log = log
        self.port = opts.port
        self.server = None
        self.loops = None
        self.mp3_loops = None

    def up(self):
        server = PortalServer((self.opts.host, self.port), self.opts, self.log, self.loops, self.mp3_loops)
        self.server = server
        self.port = server.server_address[1]
        if self.loops is None:
            self.loops, self.mp3_loops = server.loops, server.mp3_loops
            threading.Thread(target=server.loops.warm_up, args=(server.stopping,),
                             name="warm-up", daemon=True).start()
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                         name="serve", daemon=True).start()

    def down(self):
        """Stops listening and drops every connection: the port refuses."""
        server, self.server = self.server, None
        if server is None:
            return
        server.stopping.set()
        server.shutdown()
        server.server_close()
        server.close_connections(timeout=3.0)

    def cut_streams(self):
        if self.server is not None:
            self.server.cut_streams()


def main(argv=None):
    opts = parse_args(sys.argv[1:] if argv is None else argv)

    # Signals go to the main thread's sigwait only; every thread started
    # from here on inherits the blocked mask. SIGUSR1 takes the portal down
    # (its port refuses), SIGUSR2 brings it back on the same port, SIGHUP
    # cuts the audio streams that are playing.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    switch_signals = {signal.SIGUSR1, signal.SIGUSR2, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals | switch_signals)

    try:
        log = EventLog(opts.log)
    except OSError as e:
        EventLog.say("cannot open log: %s" % e)
        return 2
    portal = Portal(opts, log)
    try:
        portal.up()
    except OSError as e:
        EventLog.say("cannot listen on %s:%d: %s" % (opts.host, opts.port, e))
        log.close()
        return 2

    port = portal.port
    if opts.ready_file:
        try:
            write_ready_file(opts.ready_file, port)
        except OSError as e:
            EventLog.say("cannot write ready file: %s" % e)
            portal.down()
            log.close()
            return 2
    EventLog.say("listening on http://%s:%d/" % (opts.host, port))

    while True:
        signum = signal.sigwait(stop_signals | switch_signals)
        if signum in stop_signals:
            break
        if signum == signal.SIGUSR1 and portal.server is not None:
            portal.down()
            log.event("portal-down")
            EventLog.say("down: the port refuses")
        elif signum == signal.SIGUSR2 and portal.server is None:
            try:
                portal.up()
            except OSError as e:
                EventLog.say("cannot listen again on %d: %s" % (port, e))
                log.event("portal-up-failed", error=str(e))
                continue
            log.event("portal-up")
            EventLog.say("back on http://%s:%d/" % (opts.host, port))
        elif signum == signal.SIGHUP:
            portal.cut_streams()
            log.event("streams-cut")
            EventLog.say("streams cut")
    EventLog.say("%s received, stopping" % signal.Signals(signum).name)
    portal.down()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
