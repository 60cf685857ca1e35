"""The per-user installer under Wine, as a Windows user meets it: installed
into folders named outside ASCII (the user's name), over a copy of the
program that runs, removed while it runs, with what Windows shows about it
(Settings > Apps, the executable's size and debug link).

Runs inside scripts/test-windows (the prefix, the display), with the
environment program_test.py takes. The payload is the tests' copy of the
program, whose portal is the demo portal these tests start."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from program_test import (BINARY, PROBE, RUN, SOURCE, Portal, message_box, registry_values, run_wine,
                          wait_until, window, windows, windows_path)

PAYLOAD = os.environ["KALMEO_PROGRAM"]
VALUES = os.path.join(BINARY, "resources", "kalmeo-player-version.nsh")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KalmeoPlayer"
FEATURE_KEYS = [r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl" + "\\" + feature
                for feature in ("FEATURE_BROWSER_EMULATION", "FEATURE_96DPI_PIXEL")]
SETTINGS_KEY = r"HKCU\Software\Kalmeo_player"
OBJDUMP = "x86_64-w64-mingw32-objdump"
# Where Wine keeps the prefix's drive C:.
DRIVE_C = os.path.join(BINARY, "wine-prefix", "drive_c")


def build_values():
    values = {}
    with open(VALUES, encoding="utf-8") as file:
        for line in file:
            found = re.match(r'!define (\w+) "(.*)"$', line.strip())
            if found:
                values[found.group(1)] = found.group(2)
    return values


def unix_path(windows_folder):
    """C:\\users\\x -> the prefix's drive_c/users/x."""
    assert windows_folder[:3].upper() == "C:\\"
    return os.path.join(DRIVE_C, *windows_folder[3:].split("\\"))


def key_values(key):
    result = run_wine("reg", "query", key, check=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) > 2 else ""
    return values


def sections(executable):
    listing = subprocess.run([OBJDUMP, "-h", executable], capture_output=True, text=True, check=True).stdout
    return {fields[1] for fields in (line.split() for line in listing.splitlines())
            if len(fields) > 2 and fields[0].isdigit()}


# A message box's buttons by their ids: their texts are in Wine's language.
IDOK, IDCANCEL, IDRETRY = "#1", "#2", "#4"


def button(text):
    """Presses the visible button with this text (access-key mark left out)
    or id."""
    return run_wine(PROBE, "press", text, check=False).returncode == 0


class InstalledCopy:
    """A copy of the program started from the install folder."""

    def __init__(self, folder, locale=None):
        env = dict(os.environ, KALMEO_WINE_LOCALE=locale) if locale else None
        self.process = subprocess.Popen([RUN, folder + "\\kalmeo-player.exe"], start_new_session=True, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wine_process(self):
        """The Linux process that runs the program itself (not wine-run or the loader)."""
        listing = subprocess.run(["ps", "-o", "pid=,sid=,args=", "-e"], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            pid, sid, args = line.split(None, 2)
            if int(sid) == self.process.pid and "kalmeo-player.exe" in args and "wine-run" not in args:
                return int(pid)
        return None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            pid = self.wine_process()
            if pid is not None:
                os.kill(pid, signal.SIGCONT)
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
        wait_until(lambda: window("Kalmeo Player") is None, what="the program's windows to go")


class InstallerTest(unittest.TestCase):
    installer = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kalmeo-installer-")
        cls.installer = os.path.join(cls.work, "setup.exe")
        subprocess.run([os.path.join(SOURCE, "scripts", "package-windows"), "--program", PAYLOAD,
                        "--output", cls.installer], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        run_wine("reg", "delete", SETTINGS_KEY, "/f", check=False)
        self.portal = Portal("[verze]\nnova=1")
        self.addCleanup(self.portal.stop)

    def install(self, folder, *arguments, wait=True):
        """Runs the installer (silently unless told); /D= names the folder.
        (Wine quotes an argument with a blank, which /D= does not take: the
        tests' folders have none.)"""
        command = [RUN, windows_path(self.installer), *arguments, "/D=" + folder]
        if not wait:
            return subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        return subprocess.run(command, capture_output=True, timeout=60).returncode

    def uninstall(self, folder, *arguments, wait=True):
        """Runs the uninstaller; it goes on from a copy in the temporary
        folder, so the caller waits for what it removes."""
        command = [RUN, folder + "\\uninstall.exe", *arguments]
        if not wait:
            return subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        return subprocess.run(command, capture_output=True, timeout=60).returncode

    def start_installed(self, folder, locale=None):
        copy = InstalledCopy(folder, locale)
        self.addCleanup(copy.stop)
        return copy

    def remove_folder(self, folder):
        self.addCleanup(shutil.rmtree, unix_path(folder), True)

    def assert_update_notice(self):
        """The first box the copy shows is the update notice (not an error
        such as "Path not found." for the update check's file)."""
        box = wait_until(lambda: next((w for w in windows() if w["class"] == "#32770" and
                                       w["title"] == "Kalmeo Player"), None), what="a box from the program")
        texts = [c["text"] for c in box["controls"] if c["text"]]
        self.assertTrue(any("K dispozici je nová verze přehrávače." in t for t in texts), texts)
        return box

    def dismiss_notice(self):
        wait_until(lambda: button(IDOK), what="the notice's OK button")
        wait_until(lambda: window("Kalmeo Player"), what="the main window")


class Folders(InstallerTest):
    # A Czech and a Slovak user name (in code page 1250, not in ASCII, and
    # with letters 1252 lacks), and Greek and Japanese ones that neither has.
    names = ["Čtenář", "Ľudovít", "Ελένη", "山田"]
    # Central European Windows, and Western.
    locales = {1250: "cs_CZ.UTF-8", 1252: "de_DE.UTF-8"}

    def test_the_program_installs_and_starts_in_folders_named_outside_ascii(self):
        for (code_page, locale), name in ((l, n) for l in self.locales.items() for n in self.names):
            with self.subTest(code_page=code_page, name=name):
                folder = "C:\\users\\" + name + "\\AppData\\Local\\Programs\\KalmeoPlayer"
                self.remove_folder("C:\\users\\" + name)
                self.assertEqual(self.install(folder, "/S"), 0)
                self.assertTrue(os.path.isfile(os.path.join(unix_path(folder), "kalmeo-player.exe")))
                copy = self.start_installed(folder, locale)
                # The update check's file beside the executable: no "Path not
                # found." box, and the notice the reply asks for.
                self.assert_update_notice()
                self.dismiss_notice()
                self.assertFalse(os.path.exists(os.path.join(unix_path(folder), "updateplayer.tmp")))
                copy.stop()
                self.assertEqual(self.uninstall(folder, "/S"), 0)
                wait_until(lambda: not os.path.exists(unix_path(folder)), what="the folder to go")


class WhatWindowsShows(InstallerTest):
    folder = "C:\\users\\Public\\KalmeoTest"

    def test_the_apps_entry_names_version_publisher_size_and_icon(self):
        values = build_values()
        self.remove_folder(self.folder)
        self.assertEqual(self.install(self.folder, "/S"), 0)
        entry = key_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry)
        # The version the executable's resource names, and the About dialog.
        self.assertEqual(entry["DisplayVersion"], values["WINDOWS_VERSION"])
        self.assertEqual(entry["Publisher"], values["PUBLISHER"])
        self.assertEqual(entry["DisplayName"], "Kalmeo Player")
        self.assertTrue(entry["DisplayIcon"].lower().startswith(self.folder.lower() + "\\"), entry)
        self.assertTrue(os.path.isfile(unix_path(entry["DisplayIcon"])), entry)
        installed = sum(os.path.getsize(os.path.join(unix_path(self.folder), f))
                        for f in os.listdir(unix_path(self.folder)))
        self.assertAlmostEqual(int(entry["EstimatedSize"], 16), installed / 1024, delta=8)
        self.uninstall(self.folder, "/S")
        wait_until(lambda: key_values(UNINSTALL_KEY) is None, what="the entry to go")

    def test_the_shipped_program_is_stripped_and_links_its_debug_information(self):
        self.remove_folder(self.folder)
        self.assertEqual(self.install(self.folder, "/S"), 0)
        shipped = os.path.join(unix_path(self.folder), "kalmeo-player.exe")
        debug = os.path.join(self.work, "kalmeo-player.exe.debug")
        print(f"[ figure ] program as built: {os.path.getsize(PAYLOAD) / 1e6:.2f} MB, "
              f"as shipped: {os.path.getsize(shipped) / 1e6:.2f} MB")
        self.assertFalse({s for s in sections(shipped) if s.startswith(".debug")}, "debug sections shipped")
        self.assertIn(".gnu_debuglink", sections(shipped))
        link = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", shipped], capture_output=True,
                              text=True).stdout
        self.assertIn("kalmeo-player.ex", link)
        self.assertIn(".debug_info", sections(debug))
        self.assertLess(os.path.getsize(shipped), os.path.getsize(PAYLOAD) / 4)
        self.uninstall(self.folder, "/S")
        wait_until(lambda: not os.path.exists(unix_path(self.folder)), what="the folder to go")


class RunningCopy(InstallerTest):
    folder = "C:\\users\\Public\\KalmeoRunning"

    def setUp(self):
        super().setUp()
        self.remove_folder(self.folder)
        self.assertEqual(self.install(self.folder, "/S"), 0)
        self.program = os.path.join(unix_path(self.folder), "kalmeo-player.exe")
        self.copy = self.start_installed(self.folder)
        self.assert_update_notice()
        self.dismiss_notice()
        # What the running copy set for its browser, and the user's settings.
        for key in FEATURE_KEYS:
            run_wine("reg", "add", key, "/v", "kalmeo-player.exe", "/t", "REG_DWORD", "/d", "1", "/f")
        wait_until(lambda: registry_values() is not None, what="the settings key")

    def stubborn(self):
        """Stops the copy's process, so it cannot answer being asked to close."""
        pid = wait_until(self.copy.wine_process, what="the program's process")
        os.kill(pid, signal.SIGSTOP)
        return pid

    def test_a_silent_install_over_a_running_copy_ends_it_first(self):
        # A newer build in its place: the installer must be able to write it.
        with open(self.program, "ab") as file:
            file.write(b"old")
        self.assertEqual(self.install(self.folder, "/S"), 0)
        self.assertFalse(self.copy.running(), "the running copy was left running")
        self.assertTrue(os.path.isfile(self.program))
        with open(self.program, "rb") as file:
            self.assertFalse(file.read().endswith(b"old"), "the program was not replaced")

    def test_a_silent_uninstall_ends_the_copy_and_keeps_the_settings(self):
        self.assertEqual(self.uninstall(self.folder, "/S"), 0)
        wait_until(lambda: not os.path.exists(unix_path(self.folder)), what="the folder to go")
        self.assertFalse(self.copy.running(), "the running copy was left running")
        self.assertIsNone(key_values(UNINSTALL_KEY))
        for key in FEATURE_KEYS:
            self.assertNotIn("kalmeo-player.exe", key_values(key) or {}, key)
        self.assertIsNotNone(registry_values(), "the user's settings went")

    def test_a_silent_install_leaves_a_copy_that_does_not_end_untouched(self):
        self.stubborn()
        size = os.path.getsize(self.program)
        self.assertEqual(self.install(self.folder, "/S"), 2)
        self.assertTrue(self.copy.running())
        self.assertEqual(os.path.getsize(self.program), size)

    def test_interactively_the_message_names_the_copy_and_retry_goes_on_once_it_has_ended(self):
        pid = self.stubborn()
        installer = self.install(self.folder, wait=False)
        self.addCleanup(lambda: installer.poll() is None and os.killpg(installer.pid, signal.SIGKILL))
        wait_until(lambda: button("Install"), what="the installer's Install button")
        box = wait_until(lambda: message_box("is still running"), what="the message about the running copy")
        self.assertEqual(box["title"], "Kalmeo Player Setup")
        # The copy can answer again: it has the request to close waiting.
        os.kill(pid, signal.SIGCONT)
        wait_until(lambda: not self.copy.running(), what="the copy to end")
        self.assertTrue(button(IDRETRY))
        wait_until(lambda: button("Close"), what="the installer's last page")
        self.assertEqual(installer.wait(timeout=30), 0)
        self.assertTrue(os.path.isfile(self.program))

    def test_interactively_cancel_leaves_the_copy_and_its_files(self):
        self.stubborn()
        uninstaller = self.uninstall(self.folder, wait=False)
        wait_until(lambda: button("Uninstall"), what="the uninstaller's Uninstall button")
        wait_until(lambda: message_box("is still running"), what="the message about the running copy")
        self.assertTrue(button(IDCANCEL))
        wait_until(lambda: message_box("is still running") is None, what="the message to close")
        uninstaller.wait(timeout=30)
        self.assertTrue(self.copy.running())
        self.assertTrue(os.path.isfile(self.program))
        self.assertIsNotNone(key_values(UNINSTALL_KEY))


if __name__ == "__main__":
    unittest.main()
