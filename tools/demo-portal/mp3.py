"""MP3 versions of the demo portal's station loops, for browser engines that
play MP3 but not WAV (the one Windows embeds). The loops are encoded once with
LAME (Debian's `lame`) at a constant bit rate, so a stream is paced by counting
bytes, and without the encoder's information frame, so a loop can follow
itself frame after frame.

The server offers them as `/stream.mp3?id=N`; `mp3_stream` gives its chunks.
"""

import shutil
import subprocess

LAME = "lame"
BITRATE_KBPS = 64
BYTES_PER_SECOND = BITRATE_KBPS * 1000 // 8
CONTENT_TYPE = "audio/mpeg"


class EncoderMissing(RuntimeError):
    pass


def available():
    return shutil.which(LAME) is not None


def encode(pcm, sample_rate):
    """MP3 frames of 16-bit little-endian mono PCM at `sample_rate` Hz."""
    if not available():
        raise EncoderMissing("the MP3 streams need LAME: apt-get install lame")
    command = [
        LAME, "--quiet", "-r", "-s", f"{sample_rate / 1000:g}", "--bitwidth", "16", "--signed",
        "--little-endian", "-m", "m", "--cbr", "-b", str(BITRATE_KBPS), "-t", "-", "-",
    ]
    result = subprocess.run(command, input=pcm, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0 or not result.stdout:
        raise RuntimeError("lame failed: " + result.stderr.decode(errors="replace").strip())
    return result.stdout


class Mp3Loops:
    """Each station's loop in MP3, encoded at its first request."""

    def __init__(self, pcm_loop, sample_rate):
        self._pcm_loop = pcm_loop  # station -> PCM bytes
        self._sample_rate = sample_rate
        self._cache = {}

    def get(self, station):
        if station not in self._cache:
            self._cache[station] = encode(self._pcm_loop(station), self._sample_rate)
        return self._cache[station]


def mp3_stream(loop, chunk_bytes=BYTES_PER_SECOND // 10):
    """The loop's bytes over and over, `chunk_bytes` at a time; the caller
    paces them at BYTES_PER_SECOND."""
    position = 0
    while True:
        chunk = loop[position:position + chunk_bytes]
        while len(chunk) < chunk_bytes:
            chunk += loop[:chunk_bytes - len(chunk)]
        position = (position + chunk_bytes) % len(loop)
        yield chunk
