"""The Windows program end to end under Wine: the real kalmeo-player.exe on
the test display, driven with xdotool, against the demo portal, with the
prefix's real registry and the logging stand-in for links.

Runs inside scripts/test-windows (the prefix, the display). The environment
names the program (KALMEO_PROGRAM), the port its portal address has
(KALMEO_PORTAL_PORT), the source and build folders."""

import ctypes
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ["KALMEO_SOURCE_DIR"]
BINARY = os.environ["KALMEO_BINARY_DIR"]
PROGRAM = os.environ["KALMEO_PROGRAM"]
PORT = int(os.environ["KALMEO_PORTAL_PORT"])
RUN = os.path.join(BINARY, "wine-run")
PROBE = os.path.join(BINARY, "kalmeo-window-probe.exe")
KEY = r"HKCU\Software\Kalmeo_player"
# The browser control needs Wine's HTML engine; Mono stays off.
WITH_BROWSER = "mscoree="


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wait_until(condition, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def run_wine(*args, check=True):
    return subprocess.run([RUN, *args], capture_output=True, text=True, check=check)


def registry_values():
    """The settings key as {name: (type, data)}; None when it is missing."""
    result = run_wine("reg", "query", KEY, check=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], " ".join(parts[2:]))
    return values


def probe():
    """The probe's lines. Wine may fail to start a program while another one
    is being torn down; that is retried, anything lasting is reported."""
    for attempt in range(3):
        result = run_wine(PROBE, check=False)
        if result.returncode == 0:
            return result.stdout.splitlines()
    raise AssertionError(f"the window probe failed ({result.returncode}): {result.stderr.strip()}")


def windows():
    """What the probe sees: [{class, title, x, y, width, height, handle, controls}],
    each control {class, text, icon, x, y, width, height} (the place in its
    window's client area)."""
    found = []
    for line in probe():
        fields = line.strip().split("\t")
        if fields[0] == "window" and len(fields) >= 4:
            x, y, width, height = (int(v) for v in fields[3].split(","))
            found.append({"class": fields[1], "title": fields[2], "x": x, "y": y,
                          "width": width, "height": height, "handle": fields[5] if len(fields) > 5 else "",
                          "controls": []})
        elif fields[0] == "control" and found:
            x, y, width, height = (int(v) for v in fields[4].split(",")) if len(fields) > 4 else (0, 0, 0, 0)
            found[-1]["controls"].append(
                {"class": fields[1], "text": fields[2] if len(fields) > 2 else "",
                 "icon": len(fields) > 3 and fields[3] == "icon",
                 "x": x, "y": y, "width": width, "height": height})
    return found


def focused_class():
    for line in probe():
        if line.startswith("focus\t"):
            return line.split("\t", 1)[1]
    return ""


def window(title, klass="ToolkitForm"):
    for shown in windows():
        if shown["class"] == klass and shown["title"] == title:
            return shown
    return None


def tray_host_ready():
    """Whether a tray host owns the screen's tray selection (the XEmbed
    system tray), so that an icon added now docks in it."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return False
    try:
        return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)) != 0
    finally:
        xlib.XCloseDisplay(display)


def open_menu():
    """The popup menu on the screen (a menu bar's or the tray's), or None."""
    for shown in windows():
        if shown["class"] == "#32768":
            return shown
    return None


def message_box(text_part):
    for shown in windows():
        if shown["class"] == "#32770" and any(text_part in c["text"] for c in shown["controls"]):
            return shown
    return None


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True)


def click(form, x, y):
    xdotool("mousemove", str(form["x"] + x), str(form["y"] + y), "click", "1")


class Portal:
    def __init__(self, update_body="[verze]\nnova=0"):
        self.folder = tempfile.mkdtemp(prefix="kalmeo-portal-")
        self.log = os.path.join(self.folder, "log.jsonl")
        ready = os.path.join(self.folder, "port")
        self.process = subprocess.Popen(
            ["python3", os.path.join(SOURCE, "tools/demo-portal/portal.py"), "--port", str(PORT),
             "--ready-file", ready, "--log", self.log, "--update-body", update_body.replace("\n", "\\n")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(ready) and os.path.getsize(ready) > 0, what="the demo portal")

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            events = [json.loads(line) for line in log if line.strip()]
        return [e for e in events if e.get("event") == "request"]

    def targets(self):
        return [r["target"] for r in self.requests()]

    def events(self, name):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [e for e in (json.loads(line) for line in log if line.strip()) if e.get("event") == name]

    def switch(self, signum, event):
        """Down (SIGUSR1: the port refuses) or back up (SIGUSR2)."""
        seen = len(self.events(event))
        self.process.send_signal(signum)
        wait_until(lambda: len(self.events(event)) > seen, what=event)
        return self.events(event)[-1]["time"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Program:
    def __init__(self, dll_overrides=WITH_BROWSER, open_log=None):
        env = dict(os.environ, WINEDLLOVERRIDES=dll_overrides)
        if open_log is not None:
            env["KALMEO_OPEN_LOG"] = windows_path(open_log)
        self.process = subprocess.Popen([RUN, windows_path(PROGRAM)], env=env, start_new_session=True,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_window(self):
        return wait_until(lambda: window("Kalmeo Player"), what="the main window")

    def exit_code(self, timeout=20):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
        # Until the prefix's server knows it is gone, its windows linger.
        wait_until(lambda: window("Kalmeo Player") is None, what="the program's windows to go")


class ProgramTest(unittest.TestCase):
    update_body = "[verze]\nnova=0"

    def setUp(self):
        run_wine("reg", "delete", KEY, "/f", check=False)
        self.portal = Portal(self.update_body)
        self.addCleanup(self.portal.stop)

    def start(self, **options):
        program = Program(**options)
        self.addCleanup(program.stop)
        return program

    def dismiss(self, box):
        click(box, box["width"] // 2, box["height"] - 20)  # the OK button
        xdotool("key", "Return")


class FirstStart(ProgramTest):
    update_body = "[verze]\nnova=1"

    def test_creates_the_settings_and_shows_the_update_notice(self):
        self.assertIsNone(registry_values())
        self.start()
        box = wait_until(lambda: message_box("K dispozici je nová verze přehrávače."), what="the update notice")
        self.assertEqual(box["title"], "Kalmeo Player")
        self.assertFalse(any(c["icon"] for c in box["controls"]), "ShowMessage shows no icon")
        self.assertEqual(registry_values(), {"theme": ("REG_DWORD", "0x0"), "lang": ("REG_DWORD", "0x0")})
        update = [r for r in self.portal.requests() if r["path"] == "/update_player.php"]
        self.assertEqual(len(update), 1)
        self.assertEqual(update[0]["target"], "/update_player.php?ver=2.1")
        self.assertEqual(update[0]["user_agent"], "kalmeo-player.exe")


class CommandLine(unittest.TestCase):
    """Options print to the console the program was started from and end it
    at once, without a window."""

    def test_version_help_and_unknown_options(self):
        cases = [(["--version"], 0, r"^kalmeo-player 2\.1\n$", "stdout"),
                 (["--help"], 0, r"Usage:\n  kalmeo-player \[OPTION\.\.\.\]", "stdout"),
                 (["/?"], 0, r"--version", "stdout"),
                 (["--bogus"], 2, r"kalmeo-player: Unknown option --bogus", "stderr"),
                 (["station"], 2, r"the program takes none", "stderr")]
        for arguments, code, pattern, stream in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([RUN, windows_path(PROGRAM), *arguments], capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual(result.returncode, code, result)
                self.assertRegex(getattr(result, stream).replace("\r\n", "\n"), pattern)
        self.assertIsNone(window("Kalmeo Player"))


class Settings(ProgramTest):
    def test_a_wrongly_typed_theme_gives_the_error_box(self):
        run_wine("reg", "add", KEY, "/v", "theme", "/t", "REG_SZ", "/d", "1", "/f")
        run_wine("reg", "add", KEY, "/v", "lang", "/t", "REG_DWORD", "/d", "0", "/f")
        self.start()
        box = wait_until(lambda: message_box("Invalid data type for 'theme'"), what="the error box")
        self.assertEqual(box["title"], "Kalmeo Player")
        self.assertTrue(any(c["icon"] for c in box["controls"]), "the error box shows the error icon")

    def test_ctrl_f2_opens_the_settings_whose_buttons_store_theme_and_language(self):
        program = self.start()
        main = program.main_window()
        click(main, 245, 150)
        xdotool("key", "ctrl+F2")
        dialog = wait_until(lambda: window("Nastavení"), what="the settings dialog")
        click(dialog, 8 + 16 + 30, 8 + 96 + 8)  # Vzhled 3
        wait_until(lambda: registry_values()["theme"] == ("REG_DWORD", "0x2"), what="theme 2")
        click(dialog, 8 + 40 + 30, 136 + 48 + 8)  # english.lang
        wait_until(lambda: registry_values()["lang"] == ("REG_DWORD", "0x1"), what="language 1")
        wait_until(lambda: window("Config"), what="the dialog in English")
        # Escape closes the dialog; the main window takes keys again.
        xdotool("key", "Escape")
        wait_until(lambda: window("Config") is None, what="the dialog to close")
        # The menu bar speaks English at once, with access keys chosen anew:
        # Alt+C is "Config" now, a one-click item of the bar.
        xdotool("key", "alt+c")
        wait_until(lambda: window("Config"), what="the settings dialog by its English access key")


class Stations(ProgramTest):
    def test_station_2_with_theme_1_requests_its_page(self):
        run_wine("reg", "add", KEY, "/v", "theme", "/t", "REG_DWORD", "/d", "1", "/f")
        run_wine("reg", "add", KEY, "/v", "lang", "/t", "REG_DWORD", "/d", "0", "/f")
        program = self.start()
        main = program.main_window()
        click(main, 245, 150)
        # "Výběr rádia" by its access key, then "Radio Kvelton" by its own.
        xdotool("key", "alt+v")
        wait_until(open_menu, what="the stations' menu")
        xdotool("key", "r")
        wait_until(lambda: "/index.php?id=2&styl=1" in self.portal.targets(), what="the station page request")
        # The standards engine is asked for, for this executable, before the page.
        emulation = run_wine("reg", "query", r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl"
                             r"\FEATURE_BROWSER_EMULATION", "/v", "kalmeo-player.exe", check=False).stdout
        self.assertRegex(emulation, r"kalmeo-player\.exe\s+REG_DWORD\s+0x2af9")
        # The accelerators still work while the browser has the focus.
        click(main, 245, 150)
        wait_until(lambda: focused_class() not in ("", "ToolkitForm"), what="the browser to take the focus")
        xdotool("key", "ctrl+F2")
        wait_until(lambda: window("Nastavení"), what="the settings dialog over the browser")

    def test_a_browser_that_cannot_be_created_is_reported(self):
        program = self.start(dll_overrides=WITH_BROWSER + ";ieframe=")
        main = program.main_window()
        click(main, 245, 150)
        xdotool("key", "alt+v")
        # The browser may be made as the menu opens: its box can come first.
        failed = lambda: message_box("The web browser could not be started")
        shown = wait_until(lambda: failed() or open_menu(), what="the stations' menu or the error box")
        if shown["class"] == "#32768":
            xdotool("key", "r")
        box = wait_until(failed, what="the error box")
        self.assertTrue(any(c["icon"] for c in box["controls"]))
        self.dismiss(box)
        wait_until(lambda: message_box("The web browser could not be started") is None, what="the box to close")
        self.assertIsNone(program.process.poll(), "the program goes on")


class Unreachable(ProgramTest):
    def test_a_refused_station_is_asked_for_again_once_the_portal_is_back(self):
        run_wine("reg", "add", KEY, "/v", "theme", "/t", "REG_DWORD", "/d", "2", "/f")
        run_wine("reg", "add", KEY, "/v", "lang", "/t", "REG_DWORD", "/d", "0", "/f")
        program = self.start()
        main = program.main_window()
        self.portal.switch(signal.SIGUSR1, "portal-down")
        click(main, 245, 150)
        # "Výběr rádia" by its access key, then "Radio Kvelton" by its own.
        xdotool("key", "alt+v")
        time.sleep(0.5)
        xdotool("key", "r")
        # Refused for a while: long enough for the first retries, all refused.
        time.sleep(5)
        back = self.portal.switch(signal.SIGUSR2, "portal-up")
        target = "/index.php?id=2&styl=2"
        wait_until(lambda: target in self.portal.targets(), timeout=40, what="the station asked for again")
        asked = [r["time"] for r in self.portal.requests() if r["target"] == target]
        self.assertGreaterEqual(asked[0], back)
        self.assertTrue(window("Kalmeo Player"), "the program still runs")


class Links(ProgramTest):
    def test_the_about_dialogs_mail_link_reaches_the_shell(self):
        log = os.path.join(self.portal.folder, "opened.log")
        program = self.start(open_log=log)
        main = program.main_window()
        click(main, 245, 150)
        xdotool("key", "ctrl+F3")
        about = wait_until(lambda: window("O programu"), what="the About dialog")
        click(about, 56 + 5, 40 + 6)  # the author's address
        wait_until(lambda: os.path.exists(log) and "mailto:author@kalmeo.example" in read(log),
                   what="the mail address at the stand-in")
        # A double click on the company's link opens it once.
        xdotool("mousemove", str(about["x"] + 8 + 10), str(about["y"] + 104 + 6), "click", "--repeat", "2",
                "--delay", "80", "1")
        wait_until(lambda: "http://www.company.example/" in read(log), what="the company's page at the stand-in")
        # A later click's address comes after any second open of the first.
        click(about, 56 + 5, 40 + 6)
        wait_until(lambda: read(log).count("mailto:author@kalmeo.example") == 2, what="the second mail address")
        self.assertEqual(read(log).count("http://www.company.example/"), 1)


class TrayHost(ProgramTest):
    """trayer, the XEmbed tray host, started by the test when it needs it."""

    def start_tray(self):
        # Wine's stand-ins for the windows of an earlier trayer may linger.
        self.earlier_stand_ins = {shown["handle"] for shown in self.stand_ins()}
        self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                        "--height", "24", "--SetDockType", "false"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.trayer.kill)
        wait_until(tray_host_ready, what="trayer to take the tray")

    def trayer_window(self):
        found = subprocess.run(["xdotool", "search", "--class", "trayer"], capture_output=True, text=True)
        for candidate in found.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", candidate],
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
            if int(values.get("WIDTH", "0")) >= 16:
                return {k: int(v) for k, v in values.items()}
        return None

    @staticmethod
    def stand_ins():
        """Wine's windows standing in for other X clients' windows."""
        return [shown for shown in windows() if shown["class"] == "__wine_x11_foreign_window"]

    def docked_with_the_keyboard_back(self):
        """Waits until the icon is docked in this trayer and the main window
        has the keyboard. Wine sizes its stand-in for trayer's window to the
        docked icon last, after it has activated the stand-in and the icon."""
        wait_until(lambda: any(shown["handle"] not in self.earlier_stand_ins and shown["width"] >= 16
                               for shown in self.stand_ins()), what="the icon to dock in trayer")
        wait_until(lambda: focused_class() == "ToolkitForm", timeout=10, what="the keyboard back at the main window")

    @staticmethod
    def press_in(form, keys):
        """Presses keys with the pointer over form: with no window manager, X
        gives the keyboard to the window under the pointer, which after a
        click on the icon is trayer."""
        xdotool("mousemove", str(form["x"] + form["width"] // 2), str(form["y"] + form["height"] // 2),
                "key", keys)

    def hide_to_the_tray(self, main):
        """Ctrl+F1 hides the window to the tray. A key pressed while Wine
        still docks the icon reaches none of the program's windows (they take
        the foreground back a moment later), so it is pressed again."""
        deadline = time.monotonic() + 10
        while True:
            self.press_in(main, "ctrl+F1")
            try:
                wait_until(lambda: window("Kalmeo Player") is None, timeout=2, what="the window to hide")
                return
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def click_icon(self, button):
        # Where the icon is now: trayer keeps to the right edge, so it moves
        # once an icon has widened it.
        tray = wait_until(self.trayer_window, what="trayer")
        xdotool("mousemove", str(tray["X"] + tray["WIDTH"] // 2), str(tray["Y"] + tray["HEIGHT"] // 2),
                "click", button)


class Tray(TrayHost):
    def setUp(self):
        super().setUp()
        self.start_tray()

    def test_the_icon_docks_shows_the_window_and_its_menu_exits_with_0(self):
        program = self.start()
        main = program.main_window()
        self.assertIsNone(window("Wine System Tray", klass="__winex11_standalone_tray"), "the icon docks in trayer")
        self.docked_with_the_keyboard_back()
        # Ctrl+F1 hides the window to the tray; a left click brings it back.
        self.hide_to_the_tray(main)
        self.click_icon("1")
        wait_until(lambda: window("Kalmeo Player"), what="the window back")
        # The popup's Exit ("Vypnout") by its access key.
        self.click_icon("3")
        wait_until(open_menu, what="the icon's menu")
        xdotool("key", "v")
        self.assertEqual(program.exit_code(), 0)


class TrayComingLater(TrayHost):
    def test_a_tray_that_comes_after_the_window_leaves_it_the_keyboard(self):
        # A panel started after the program, or started again: the icon docks
        # in it while the main window has the keyboard.
        program = self.start()
        main = program.main_window()
        wait_until(lambda: focused_class() == "ToolkitForm", what="the main window to have the keyboard")
        self.start_tray()
        self.docked_with_the_keyboard_back()
        self.hide_to_the_tray(main)


if __name__ == "__main__":
    unittest.main()
