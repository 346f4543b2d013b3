#!/usr/bin/env python3
"""Writes the benchmark's inputs into a folder: a short song, a dense song of
several minutes, a settings file that prepares all 128 notes and one that
prepares 24."""
import random
import struct
import sys
from pathlib import Path


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


def smf(events, division=480):
    """events: (absolute tick, bytes); format 0."""
    data = b""
    last = 0
    for tick, payload in sorted(events, key=lambda e: e[0]):
        data += vlq(tick - last) + payload
        last = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) +
            b"MTrk" + struct.pack(">I", len(data)) + data)


def short_song():
    """Twelve seconds of a melody over chords, one channel."""
    ev = [(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))]
    tick = 0
    for bar in range(6):
        root = 48 + (0, 5, 7, 0, 9, 7)[bar]
        for k in (root, root + 4, root + 7):
            ev += [(tick, bytes([0x90, k, 70])), (tick + 1800, bytes([0x80, k, 0]))]
        for step in range(4):
            k = root + 12 + (0, 4, 7, 12)[step]
            t = tick + step * 480
            ev += [(t, bytes([0x90, k, 96])), (t + 400, bytes([0x80, k, 0]))]
        tick += 1920
    return smf(ev)


def dense_song(minutes=4):
    """Several minutes of fast notes on eight channels, with tempo changes and
    controllers: about 40 notes a second."""
    rng = random.Random(7)
    ev = []
    ticks_per_beat = 480
    beats = minutes * 60 * 2  # 120 bpm
    for beat in range(beats):
        t0 = beat * ticks_per_beat
        if beat % 64 == 0:
            tempo = rng.choice((450000, 500000, 550000))
            ev.append((t0, b"\xff\x51\x03" + tempo.to_bytes(3, "big")))
        for ch in range(8):
            if beat % 16 == 0:
                ev.append((t0, bytes([0xB0 | ch, 7, rng.randint(80, 127)])))
            for sub in range(rng.choice((2, 3, 4))):
                t = t0 + sub * ticks_per_beat // 4
                key = rng.randint(28 + ch * 6, 60 + ch * 6)
                ev.append((t, bytes([0x90 | ch, key, rng.randint(40, 120)])))
                ev.append((t + rng.randint(60, 900), bytes([0x80 | ch, key, 0])))
    return smf(ev)


def all_prepared():
    """What "自動" gives: every note a treatment 1..4 and a range 1.0..5.0."""
    rng = random.Random(1)
    methods = [rng.randint(1, 4) for _ in range(128)]
    ranges = [rng.randint(10, 50) * 0.1 for _ in range(128)]
    return struct.pack("<128i", *methods) + struct.pack("<128f", *ranges)


def piece_prepared():
    """What a person preparing one piece sets up: 24 keys spread over the middle
    of the keyboard (G2 to F#6), each with its own treatment and strength; every
    other key left as recorded."""
    rng = random.Random(24)
    keys = sorted(rng.sample(range(43, 91), 24))
    treatments = [1, 2, 3, 4] * 6
    rng.shuffle(treatments)
    methods = [0] * 128
    ranges = [1.0] * 128
    for key, method in zip(keys, treatments):
        methods[key] = method
        ranges[key] = rng.randint(10, 50) * 0.1
    return struct.pack("<128i", *methods) + struct.pack("<128f", *ranges)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "short.mid").write_bytes(short_song())
    (out / "dense.mid").write_bytes(dense_song())
    (out / "prepared.dat").write_bytes(all_prepared())
    (out / "prepared24.dat").write_bytes(piece_prepared())


if __name__ == "__main__":
    main()
