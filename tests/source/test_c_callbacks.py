"""The guard check on planted sources: each callback marked "unguarded" in a
planted file is reported on its line, and its guarded twin reports nothing.

KALMEO_GTK_CFLAGS: the flags to read GLib and GTK sources with;
KALMEO_MINGW_GXX: the MinGW-w64 compiler to read Win32 sources as (without
it the build checks no Win32 source, and says so when it is configured).
"""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "c_callbacks.py")
PLANTED = os.path.join(HERE, "planted")
SOURCES = os.path.join(HERE, "..", "..", "src")


def flagged_lines(name, arguments):
    result = subprocess.run([sys.executable, CHECK, PLANTED, "--files", os.path.join(PLANTED, name)] + arguments,
                            capture_output=True, text=True)
    lines = {int(m.group(1)) for m in re.finditer(rf"^{re.escape(name)}:(\d+): ", result.stdout, re.M)}
    return result.returncode, lines, result.stdout + result.stderr


def marked_lines(name):
    with open(os.path.join(PLANTED, name), encoding="utf-8") as source:
        return {number for number, line in enumerate(source, 1) if line.rstrip().endswith("// unguarded")}


class PlantedCallbacks(unittest.TestCase):
    def cases(self):
        gtk = ["--", "-std=c++20", "-I" + SOURCES] + os.environ.get("KALMEO_GTK_CFLAGS", "").split()
        mingw = os.environ.get("KALMEO_MINGW_GXX", "")
        win32 = ["--gcc", mingw, "--", "-std=c++20", "-I" + SOURCES, "-DUNICODE", "-D_UNICODE",
                 "-D_WIN32_WINNT=0x0601"]
        yield "glib", gtk
        if mingw:
            yield "win32", win32

    def test_each_unguarded_callback_is_reported_on_its_line(self):
        for kind, arguments in self.cases():
            with self.subTest(kind=kind):
                name = f"{kind}_unguarded.cpp"
                expected = marked_lines(name)
                self.assertGreaterEqual(len(expected), 6)
                code, lines, output = flagged_lines(name, arguments)
                self.assertEqual(code, 1, output)
                self.assertEqual(lines, expected, output)

    def test_guarded_twins_pass(self):
        for kind, arguments in self.cases():
            with self.subTest(kind=kind):
                code, lines, output = flagged_lines(f"{kind}_guarded.cpp", arguments)
                self.assertEqual((code, lines), (0, set()), output)


if __name__ == "__main__":
    unittest.main()
