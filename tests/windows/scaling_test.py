"""The Windows program at the display scales a Windows user picks (100, 125,
150 and 200 %, LogPixels 96, 120, 144 and 192): its windows, their controls
and their positions grow with the DPI, every window stays whole on the
screen, and no text sticks out of its control or its window.

Wine 8 takes the DPI from HKCU\\Control Panel\\Desktop LogPixels (before the
machine's HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software
\\Fonts LogPixels) when a program starts. It has no per-monitor DPI, so this
is the system-DPI path; a change of scale while the program runs is on the
manual checklist. Runs inside scripts/test-windows, like program_test.py."""

import subprocess
import unittest

from program_test import PROBE, Program, ProgramTest, click, probe, run_wine, wait_until, window, xdotool

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
# The windows opened at each scale: the main window, the settings dialog
# (Ctrl+F2) and the About dialog (Ctrl+F3).
DIALOGS = (("Nastavení", "ctrl+F2"), ("O programu", "ctrl+F3"))


def scaled(length, dpi):
    return (length * dpi + 48) // 96


def system_dpi():
    for line in probe():
        if line.startswith("dpi\t"):
            return int(line.split("\t")[1])
    return 0


def screen_size():
    width, height = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                   check=True).stdout.split()
    return int(width), int(height)


def frame(title):
    """The whole window's place on the screen."""
    for line in probe():
        fields = line.split("\t")
        if fields[0] == "window" and fields[2] == title and len(fields) > 4:
            return tuple(int(v) for v in fields[4].split(","))
    return None


def extents(title):
    """The size each control's text takes in the layouts' face, in order."""
    found, inside = [], False
    for line in probe():
        fields = line.strip().split("\t")
        if fields[0] == "window":
            inside = fields[2] == title and fields[1] == "ToolkitForm"
        elif fields[0] == "control" and inside:
            found.append(tuple(int(v) for v in fields[5].split(",")) if len(fields) > 5 and fields[5] else None)
    return found


class Scaling(ProgramTest):
    def set_dpi(self, dpi):
        run_wine("reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def shown_at(self, dpi):
        """Each window as the program shows it at this DPI: the probe's
        record, with its frame and its controls' text extents."""
        self.set_dpi(dpi)
        self.assertEqual(system_dpi(), dpi, "Wine did not take the DPI")
        program = Program()
        shown = {}
        try:
            main = program.main_window()
            shown["Kalmeo Player"] = dict(main, frame=frame("Kalmeo Player"), extents=extents("Kalmeo Player"))
            for title, key in DIALOGS:
                click(main, scaled(245, dpi), scaled(150, dpi))
                xdotool("key", key)
                dialog = wait_until(lambda: window(title), what=title)
                shown[title] = dict(dialog, frame=frame(title), extents=extents(title))
                xdotool("key", "Escape")
                wait_until(lambda: window(title) is None, what=f"{title} to close")
        finally:
            program.stop()
        return shown

    def assert_laid_out_at(self, dpi, at_96, now, on_screen=True):
        """`now` is the window `at_96` laid out again at `dpi`."""
        # The client area is the layout's, scaled.
        self.assertAlmostEqual(now["width"], scaled(at_96["width"], dpi), delta=1)
        self.assertAlmostEqual(now["height"], scaled(at_96["height"], dpi), delta=1)
        if on_screen:
            # At the layout's position scaled, moved only as far as keeps the
            # window whole on the screen.
            screen_width, screen_height = screen_size()
            x, y, width, height = now["frame"]
            self.assertGreaterEqual(x, 0)
            self.assertGreaterEqual(y, 0)
            self.assertLessEqual(x + width, screen_width)
            self.assertLessEqual(y + height, screen_height)
            self.assertAlmostEqual(x, min(scaled(at_96["frame"][0], dpi), screen_width - width), delta=1)
            self.assertAlmostEqual(y, min(scaled(at_96["frame"][1], dpi), screen_height - height), delta=1)
        self.assertEqual(len(now["controls"]), len(at_96["controls"]))
        for control, before, extent in zip(now["controls"], at_96["controls"], now["extents"]):
            label = f"{control['class']} {control['text']!r}"
            # Placed and sized as at 96 DPI, scaled. A label is as wide as its
            # text in the outline face, which differs from the bitmap face's by
            # a few per cent; its height tells that the font scaled.
            fitted = control["class"] == "Static" and control["text"]
            for side in ("x", "y", "height") if fitted else ("x", "y", "width", "height"):
                self.assertAlmostEqual(control[side], scaled(before[side], dpi), delta=3, msg=f"{label} {side}")
            # Whole inside its window, and its text whole inside it.
            self.assertGreaterEqual(min(control["x"], control["y"]), 0, label)
            self.assertLessEqual(control["x"] + control["width"], now["width"], label)
            self.assertLessEqual(control["y"] + control["height"], now["height"], label)
            if extent is not None and control["class"] == "Static":
                self.assertGreaterEqual(control["width"], extent[0], label)
                self.assertGreaterEqual(control["height"], extent[1], label)
            elif extent is not None and control["class"] == "Button":
                # A radio button's text follows its round box.
                self.assertGreaterEqual(control["width"], extent[0] + scaled(13, dpi), label)

    def test_windows_controls_and_positions_follow_the_dpi(self):
        self.addCleanup(run_wine, "reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f", check=False)
        base = self.shown_at(96)
        for dpi in (120, 144, 192):
            shown = self.shown_at(dpi)
            for title, at_96 in base.items():
                with self.subTest(dpi=dpi, window=title):
                    self.assert_laid_out_at(dpi, at_96, shown[title])

    def test_a_window_told_its_monitor_has_another_dpi_is_laid_out_again(self):
        # As Windows tells a window dragged to a monitor at 150 % (WM_DPICHANGED).
        self.addCleanup(run_wine, "reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f", check=False)
        self.set_dpi(96)
        program = self.start()
        main = program.main_window()
        click(main, 245, 150)
        xdotool("key", "ctrl+F2")
        at_96 = dict(wait_until(lambda: window("Nastavení"), what="the settings dialog"), extents=[])
        told = run_wine(PROBE, "dpi-changed", "Nastavení", "144", check=False)
        self.assertEqual(told.stdout.strip(), "told", told.stderr)
        now = wait_until(lambda: (lambda w: w if w and w["width"] != at_96["width"] else None)(window("Nastavení")),
                         what="the dialog laid out again")
        now["extents"] = [None] * len(now["controls"])
        self.assert_laid_out_at(144, at_96, now, on_screen=False)

if __name__ == "__main__":
    unittest.main()
