"""The demo portal's synthesiser on its own, without a server."""

import struct
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "demo-portal"))

import synth  # noqa: E402
from pages import STATIONS  # noqa: E402


class StationLoops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cache = synth.LoopCache()
        cls.samples = {}
        for station in STATIONS:
            loop = cache.get(station)
            cls.samples[station] = struct.unpack("<%dh" % (len(loop) // 2), loop)

    def test_every_station_has_music(self):
        self.assertEqual(sorted(self.samples), sorted(STATIONS))
        for station, samples in self.samples.items():
            with self.subTest(station=station):
                self.assertGreater(len(samples) / synth.SAMPLE_RATE, 5.0)

    def test_loops_repeat_without_a_click_and_without_clipping(self):
        for station, samples in self.samples.items():
            with self.subTest(station=station):
                steps = sorted(abs(b - a) for a, b in zip(samples, samples[1:]))
                typical = steps[int(0.99 * len(steps))]
                # Where the stream starts the loop again, the wave goes on
                # as smoothly as anywhere inside it.
                self.assertLessEqual(abs(samples[0] - samples[-1]), typical)
                self.assertLess(max(abs(x) for x in samples), 32767 * 0.9)


if __name__ == "__main__":
    unittest.main()
