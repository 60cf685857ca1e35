"""The demo portal's music: each station is one seamless loop of
synthesised PCM, rendered once and then repeated forever by its stream."""

import math
import random
import struct
import threading
from operator import add

SAMPLE_RATE = 22050
BYTES_PER_SECOND = SAMPLE_RATE * 2      # 16-bit mono
STREAMING_SIZE = 0xFFFFFFFF             # RIFF/data size of an endless stream


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def _voice_samples(voice, freq, length, velocity):
    """Samples of one note lasting `length` seconds (tail included)."""
    n = int(length * SAMPLE_RATE)
    w = 2.0 * math.pi * freq / SAMPLE_RATE
    sin = math.sin
    exp = math.exp
    sr = float(SAMPLE_RATE)
    out = [0.0] * n
    if voice == "epiano":
        # Soft electric-piano: a touch of second harmonic, bell-ish attack.
        d1, d2 = exp(-1.0 / (0.9 * sr)), exp(-1.0 / (0.25 * sr))
        e1 = e2 = 1.0
        for i in range(n):
            p = w * i
            out[i] = sin(p) * e1 + 0.3 * sin(2 * p) * e2
            e1 *= d1
            e2 *= d2
    elif voice == "pluck":
        d1, d2 = exp(-1.0 / (0.45 * sr)), exp(-1.0 / (0.16 * sr))
        d3 = exp(-1.0 / (0.07 * sr))
        e1 = e2 = e3 = 1.0
        for i in range(n):
            p = w * i
            out[i] = (sin(p) * e1 + 0.45 * sin(2 * p) * e2
                      + 0.2 * sin(3 * p) * e3)
            e1 *= d1
            e2 *= d2
            e3 *= d3
    elif voice == "bell":
        # Music box: fundamental plus a quickly fading inharmonic partial.
        d1, d2 = exp(-1.0 / (1.1 * sr)), exp(-1.0 / (0.22 * sr))
        e1 = e2 = 1.0
        for i in range(n):
            p = w * i
            out[i] = sin(p) * e1 + 0.35 * sin(2.76 * p) * e2
            e1 *= d1
            e2 *= d2
    elif voice == "pad":
        # Slow swell with a faint detuned partner for warmth.
        attack = 0.35 * sr
        w2 = w * 1.004
        for i in range(n):
            env = i / attack if i < attack else 1.0
            out[i] = env * (0.6 * sin(w * i) + 0.4 * sin(w2 * i))
    elif voice == "bass":
        d1 = exp(-1.0 / (0.5 * sr))
        e1 = 1.0
        for i in range(n):
            p = w * i
            out[i] = (sin(p) + 0.25 * sin(2 * p)) * e1
            e1 *= d1
    elif voice == "kick":
        # Pitch drop from ~110 Hz to ~45 Hz gives a round, soft thump.
        phase = 0.0
        df, da = exp(-1.0 / (0.04 * sr)), exp(-1.0 / (0.13 * sr))
        ef = ea = 1.0
        step = 2.0 * math.pi / sr
        for i in range(n):
            phase += step * (45.0 + 65.0 * ef)
            out[i] = sin(phase) * ea
            ef *= df
            ea *= da
    elif voice == "hat":
        # Differentiated noise is brighter than plain noise; keep it short.
        da = exp(-1.0 / (0.025 * sr))
        ea = 0.5
        prev = 0.0
        uniform = random.Random(7).uniform    # every hit sounds alike
        for i in range(n):
            x = uniform(-1.0, 1.0)
            out[i] = (x - prev) * ea
            prev = x
            ea *= da
    else:
        raise ValueError(voice)

    # Short fades keep note edges click-free.
    edge = min(n // 2, int(0.004 * sr))
    for i in range(edge):
        g = i / edge
        out[i] *= g
        out[n - 1 - i] *= g
    if velocity != 1.0:
        out = [x * velocity for x in out]
    return out


def _render_loop(beats, bpm, notes):
    """notes: (start_beat, length_beats, midi_or_None, voice, velocity)."""
    beat = 60.0 / bpm
    total = int(round(beats * beat * SAMPLE_RATE))
    mix = [0.0] * total
    # Release time after a note's nominal end; the note fades out over it.
    tails = {"epiano": 0.6, "pluck": 0.5, "bell": 1.2, "pad": 0.4,
             "bass": 0.15, "kick": 0.25, "hat": 0.06}
    for start, length, note, voice, velocity in notes:
        freq = midi_hz(note) if note is not None else 0.0
        samples = _voice_samples(voice, freq, length * beat + tails[voice],
                                 velocity)
        n = len(samples)
        rel = min(n, int(tails[voice] * SAMPLE_RATE))
        for i in range(n - rel, n):
            samples[i] *= (n - i) / rel
        # Wrap the ringing tail around so the loop joins seamlessly.
        pos = int(round(start * beat * SAMPLE_RATE)) % total
        while samples:
            part, samples = samples[:total - pos], samples[total - pos:]
            mix[pos:pos + len(part)] = map(add, mix[pos:pos + len(part)], part)
            pos = 0
    peak = max(1e-9, max(abs(x) for x in mix))
    scale = 0.55 * 32767.0 / peak
    pcm = [int(round(x * scale)) for x in mix]
    return struct.pack("<%dh" % len(pcm), *pcm)


def _chord_notes(start, length, chord, voice, velocity):
    return [(start, length, n, voice, velocity) for n in chord]


def _midnight_groove():
    # Slow minor ii-V-I with walking bass and brushed hats, swung.
    chords = [
        ([62, 65, 69, 72, 76], [38, 41, 45, 48]),      # Dm9
        ([59, 65, 69, 71, 76], [43, 47, 50, 53]),      # G13
        ([59, 64, 67, 71, 74], [36, 40, 43, 47]),      # Cmaj9
        ([61, 64, 67, 70, 73], [45, 49, 52, 55]),      # A7b9
    ]
    notes = []
    for bar, (chord, walk) in enumerate(chords):
        b = bar * 4
        notes += _chord_notes(b, 1.5, chord, "epiano", 0.22)
        notes += _chord_notes(b + 2.66, 1.0, chord[1:], "epiano", 0.16)
        for q, n in enumerate(walk):
            notes.append((b + q, 0.9, n, "bass", 0.7))
        for q in (1, 3):
            notes.append((b + q, 0.1, None, "hat", 0.25))
            notes.append((b + q + 0.66, 0.1, None, "hat", 0.15))
    return _render_loop(16, 84, notes)


def _kvelton():
    # Bright pop I-V-vi-IV in G, plucked eighth-note arpeggios.
    chords = [
        ([55, 59, 62, 67], 43),     # G
        ([50, 54, 57, 62], 38),     # D
        ([52, 55, 59, 64], 40),     # Em
        ([48, 52, 55, 60], 36),     # C
    ]
    pattern = [0, 1, 2, 3, 2, 1, 2, 3]
    notes = []
    for bar, (chord, root) in enumerate(chords):
        b = bar * 4
        for e, idx in enumerate(pattern):
            notes.append((b + e * 0.5, 0.5, chord[idx] + 12, "pluck", 0.35))
        notes.append((b, 1.8, root, "bass", 0.8))
        notes.append((b + 2, 1.8, root, "bass", 0.7))
        notes.append((b, 0.3, None, "kick", 0.6))
        notes.append((b + 2, 0.3, None, "kick", 0.5))
    return _render_loop(16, 112, notes)


def _sorbet():
    # Gentle waltz: music-box melody over pad chords, F - Dm - Bb - C.
    chords = [[53, 57, 60], [50, 53, 57], [46, 50, 53], [48, 52, 55]]
    melody = [
        (0, 1, 72), (1, 1, 74), (2, 1, 77),
        (3, 2, 76), (5, 1, 74),
        (6, 1, 70), (7, 1, 72), (8, 1, 74),
        (9, 3, 72),
        (12, 1, 69), (13, 1, 72), (14, 1, 77),
        (15, 2, 74), (17, 1, 72),
        (18, 1, 70), (19, 1, 69), (20, 1, 67),
        (21, 3, 72),
    ]
    notes = []
    for bar in range(8):
        chord = chords[bar % 4]
        notes += _chord_notes(bar * 3, 3, chord, "pad", 0.12)
        notes.append((bar * 3, 1.0, chord[0] - 12, "bass", 0.45))
    for start, length, n in melody:
        notes.append((start, length, n, "bell", 0.4))
    return _render_loop(24, 96, notes)


def _hlucne():
    # Four-on-the-floor dance groove: kick, off-beat hats, syncopated bass.
    chords = [[57, 60, 64], [53, 57, 60], [48, 52, 55], [55, 59, 62]]
    riffs = [[45, 45, 57, 45], [41, 41, 53, 41], [36, 36, 48, 36],
             [43, 43, 55, 43]]
    riff_at = [0.0, 0.75, 1.5, 2.5]
    notes = []
    for bar in range(4):
        b = bar * 4
        notes += _chord_notes(b, 3.8, chords[bar], "pad", 0.1)
        for q in range(4):
            notes.append((b + q, 0.3, None, "kick", 0.9))
            notes.append((b + q + 0.5, 0.1, None, "hat", 0.4))
            notes.append((b + q + 0.75, 0.1, None, "hat", 0.15))
        for at, n in zip(riff_at, riffs[bar]):
            notes.append((b + at, 0.45, n, "bass", 0.6))
        notes.append((b + 3.5, 0.4, riffs[bar][0] + 7, "bass", 0.5))
    return _render_loop(16, 124, notes)


_COMPOSERS = {1: _midnight_groove, 2: _kvelton, 3: _sorbet, 4: _hlucne}


class LoopCache:
    """Renders each station's loop once; concurrent askers wait for it."""

    def __init__(self):
        self._loops = {}
        self._locks = {sid: threading.Lock() for sid in _COMPOSERS}

    def get(self, station):
        loop = self._loops.get(station)
        if loop is None:
            with self._locks[station]:
                loop = self._loops.get(station)
                if loop is None:
                    loop = _COMPOSERS[station]()
                    self._loops[station] = loop
        return loop

    def warm_up(self, stop):
        for station in _COMPOSERS:
            if stop.is_set():
                return
            self.get(station)


def wav_header():
    # PCM, mono, 16-bit; sizes set to the maximum mean "keeps on going".
    return struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", STREAMING_SIZE, b"WAVE",
        b"fmt ", 16, 1, 1, SAMPLE_RATE, BYTES_PER_SECOND, 2, 16,
        b"data", STREAMING_SIZE)
