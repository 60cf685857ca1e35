"""The demo portal's MP3 loops, for the Windows engine: frames a player can
decode, looped seamlessly. scripts/test-windows installs LAME."""

import math
import struct
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "demo-portal"))

import mp3  # noqa: E402

SAMPLE_RATE = 22050

# MPEG-2 Layer III bit rates (kbit/s) by index, and sample rates by index.
MPEG2_L3_BITRATES = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
MPEG2_SAMPLE_RATES = [22050, 24000, 16000]


def frames(data):
    """Walks the frames from the first byte; fails on anything else."""
    found = []
    at = 0
    while at < len(data):
        header, = struct.unpack(">I", data[at:at + 4])
        if header >> 21 != 0x7FF:
            raise AssertionError(f"no frame sync at byte {at}")
        version = (header >> 19) & 3
        layer = (header >> 17) & 3
        bitrate = MPEG2_L3_BITRATES[(header >> 12) & 0xF]
        rate = MPEG2_SAMPLE_RATES[(header >> 10) & 3]
        padding = (header >> 9) & 1
        mode = (header >> 6) & 3
        if version != 2 or layer != 1:
            raise AssertionError(f"frame at {at}: not MPEG-2 Layer III")
        size = 72000 * bitrate // rate + padding
        found.append({"bitrate": bitrate, "rate": rate, "mono": mode == 3, "size": size})
        at += size
    if at != len(data):
        raise AssertionError("the last frame is cut short")
    return found


def tone(seconds, frequency=440.0):
    count = int(seconds * SAMPLE_RATE)
    return b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * frequency * i / SAMPLE_RATE)))
                    for i in range(count))


class Mp3LoopTest(unittest.TestCase):
    def test_a_loop_is_whole_constant_rate_mono_frames(self):
        encoded = mp3.encode(tone(2.0), SAMPLE_RATE)
        found = frames(encoded)
        self.assertTrue(all(f["bitrate"] == mp3.BITRATE_KBPS and f["rate"] == SAMPLE_RATE and f["mono"]
                            for f in found))
        # Two seconds, give or take the encoder's delay and its last frame.
        seconds = len(found) * 576 / SAMPLE_RATE
        self.assertGreater(seconds, 1.9)
        self.assertLess(seconds, 2.3)
        self.assertAlmostEqual(len(encoded) / mp3.BYTES_PER_SECOND, seconds, delta=0.05)

    def test_the_stream_repeats_the_loop_byte_for_byte(self):
        loop = mp3.encode(tone(0.5), SAMPLE_RATE)
        stream = mp3.mp3_stream(loop, chunk_bytes=777)
        sent = b"".join(next(stream) for _ in range(3 * len(loop) // 777 + 1))
        self.assertEqual(sent[:3 * len(loop)], loop * 3)
        frames(loop * 3)  # frame after frame across the joins

    def test_loops_are_encoded_once_per_station(self):
        asked = []

        def pcm(station):
            asked.append(station)
            return tone(0.2, 220.0 * station)

        loops = mp3.Mp3Loops(pcm, SAMPLE_RATE)
        first = loops.get(2)
        self.assertIs(loops.get(2), first)
        self.assertNotEqual(loops.get(3), first)
        self.assertEqual(asked, [2, 3])


if __name__ == "__main__":
    unittest.main()
