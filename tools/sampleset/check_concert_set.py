#!/usr/bin/env python3
"""Checks a rendered concert set against its index, concert.txt: every
recording is a 44100 Hz stereo 16-bit file of the length the index gives,
peaks near -3 dBFS, has two channels that differ, has decayed by its end, rings
at least 20 s below C2 (15 s below C3), and sounds at its root key (within 35
cents, 50 in the stretched top octave, and not an octave off). Every layer gives each key 0..127 exactly one recording that lies
at most two semitones from the keys of the piano it plays. For a few keys,
each layer's attack is brighter than the softer layer's. The licence text must
be there. Exits non-zero on a fault.

Usage: check_concert_set.py CONCERTDATA_DIR [--verbose]
"""

import cmath
import math
import os
import sys
import wave

from check_sample_set import pitch_of, read_wave

RATE = 44100
LOWEST_KEY, HIGHEST_KEY = 21, 108
# The keys whose layers are compared for brightness: low, middle and high.
BRIGHTNESS_ROOTS = (35, 59, 83)


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even = fft(x[0::2])
    odd = fft(x[1::2])
    twiddled = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return ([even[k] + twiddled[k] for k in range(n // 2)]
            + [even[k] - twiddled[k] for k in range(n // 2)])


def spectral_centroid(mono, seconds=0.3):
    """Magnitude-weighted mean frequency of the first `seconds` (Hann window)."""
    n = min(len(mono), int(RATE * seconds))
    size = 1 << (n - 1).bit_length()
    window = [mono[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i in range(n)]
    spectrum = fft([complex(v) for v in window] + [0j] * (size - n))
    magnitudes = [abs(c) for c in spectrum[:size // 2]]
    return sum(m * k * RATE / size for k, m in enumerate(magnitudes)) / sum(magnitudes)


def correlation(a, b):
    ab = sum(x * y for x, y in zip(a, b))
    aa = sum(x * x for x in a)
    bb = sum(y * y for y in b)
    return ab / math.sqrt(max(aa * bb, 1e-9))


def read_index(path):
    """(layers {index: (velocity, name)}, recordings [(line, fields)])."""
    layers = {}
    recordings = []
    with open(path) as f:
        lines = [line.rstrip("\n") for line in f]
    contents = [(n, l) for n, l in enumerate(lines, 1) if l.strip() and not l.startswith("#")]
    if not contents or contents[0][1] != "Concert,1":
        raise ValueError("concert.txt does not start with Concert,1")
    for number, line in contents[1:]:
        fields = line.split(",")
        if fields[0] == "L":
            layers[int(fields[1])] = (int(fields[2]), fields[3])
        elif fields[0] == "R":
            recordings.append((number, fields[1:]))
        else:
            raise ValueError("concert.txt line %d: unknown line %r" % (number, line))
    return layers, recordings


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    directory = sys.argv[1]
    verbose = "--verbose" in sys.argv
    faults = 0
    total_bytes = 0
    layers, recordings = read_index(os.path.join(directory, "concert.txt"))
    cover = {layer: [0] * 128 for layer in layers}
    mono_attack = {}  # (root, layer) -> the first 0.3 s, both channels summed
    for number, fields in recordings:
        if len(fields) not in (7, 8):
            print("FAULT line %d: %d fields" % (number, len(fields) + 1))
            faults += 1
            continue
        file_name, root, low, high, layer, gain_db, frames = fields[:7]
        stated_cents = float(fields[7]) if len(fields) == 8 else 0.0
        root, low, high, layer, frames = int(root), int(low), int(high), int(layer), int(frames)
        path = os.path.join(directory, file_name)
        problems = []
        if layer not in layers:
            problems.append("line %d: no layer %d" % (number, layer))
        else:
            for key in range(low, high + 1):
                cover[layer][key] += 1
        for key in range(max(low, LOWEST_KEY), min(high, HIGHEST_KEY) + 1):
            if abs(key - root) > 2:
                problems.append("plays key %d, %d semitones from its root" % (key, key - root))
                break
        try:
            values = read_wave(path, channels=2)
        except (OSError, ValueError, wave.Error) as error:
            print("FAULT %s: %s" % (file_name, error))
            faults += 1
            continue
        total_bytes += 2 * len(values)
        length = len(values) // 2
        if length != frames:
            problems.append("%d frames, the index says %d" % (length, frames))
        left = values[0::2]
        right = values[1::2]
        peak = max(max(values), -min(values))
        peak_db = 20 * math.log10(max(peak, 1) / 32768.0)
        if not -4.0 <= peak_db <= -2.0:
            problems.append("peak %.1f dBFS" % peak_db)
        # The last 0.1 s before the fade: near 60 dB below the peak, though a
        # decay that beats rises and falls by several dB on its way down.
        tail = values[max(0, len(values) - 2 * int(0.12 * RATE)):len(values) - 2 * int(0.02 * RATE)]
        tail_db = 20 * math.log10(max(max(tail, default=0), -min(tail, default=0), 1) / 32768.0)
        if tail_db - peak_db > -45.0:
            problems.append("ends only %.0f dB below its peak" % (tail_db - peak_db))
        head = slice(0, min(length, 2 * RATE))
        mono = [l + r for l, r in zip(left[head], right[head])]
        width = correlation(left[head], right[head])
        if width > 0.999:
            problems.append("both channels alike (correlation %.4f)" % width)
        seconds = length / RATE
        # The lowest strings ring beyond 20 s; those of the second octave,
        # struck hard, fall 60 dB in some 17 s.
        if root < 36 and seconds < 20.0:
            problems.append("only %.1f s below C2" % seconds)
        elif root < 48 and seconds < 15.0:
            problems.append("only %.1f s below C3" % seconds)
        expected = 440.0 * 2 ** ((root - 69) / 12)
        cents, odd_to_even, between = pitch_of(mono, expected)
        if cents is None:
            problems.append("too short to measure")
            cents = odd_to_even = between = float("nan")
        else:
            # Pianos are tuned stretched: this one's top octave lies up to
            # about 45 cents sharp. A wrong root key is 100 cents off.
            if abs(cents) > (50 if root >= 96 else 35):
                problems.append("pitch %+.0f cents" % cents)
            # The index's own measurement, to a tenth of a cent, against this
            # coarser one (steps of 2 cents, and maybe another partial).
            if abs(cents - stated_cents) > 8.0:
                problems.append("pitch %+.1f cents, the index says %+.1f" % (cents, stated_cents))
            if odd_to_even < 0.05:
                problems.append("only even partials: an octave higher than its root key?")
            # The soft layers of the lowest keys carry some of the soundboard's
            # rumble between the partials; a note an octave lower has as much
            # there as on them.
            if between > 0.1:
                problems.append("partials between the harmonics: an octave lower?")
        if root in BRIGHTNESS_ROOTS:
            mono_attack[(root, layer)] = mono[:int(0.3 * RATE)]
        if problems or verbose:
            print("%-5s %-12s key %3d layer %d  %5.2f s  peak %5.1f dBFS  L/R %.3f  "
                  "pitch %+5.1f cents  %s" % (
                      "FAULT" if problems else "ok", file_name, root, layer, seconds, peak_db,
                      width, cents, "; ".join(problems)))
        faults += bool(problems)

    for layer, keys in cover.items():
        for key, count in enumerate(keys):
            if count != 1:
                print("FAULT layer %d plays key %d from %d recordings" % (layer, key, count))
                faults += 1
                break

    for root in BRIGHTNESS_ROOTS:
        centroids = [spectral_centroid(mono_attack[(root, layer)])
                     for layer in sorted(layers) if (root, layer) in mono_attack]
        rising = all(a < b for a, b in zip(centroids, centroids[1:]))
        if not rising or verbose:
            print("%-5s key %3d: spectral centroid of the first 0.3 s by layer: %s Hz" % (
                "ok" if rising else "FAULT", root, ", ".join("%.0f" % c for c in centroids)))
        faults += not rising

    if not os.path.isfile(os.path.join(directory, "COPYING")):
        print("FAULT the licence text COPYING is missing")
        faults += 1
    print("%d recordings in %d layers, %.1f MB as 16-bit stereo, %d faults"
          % (len(recordings), len(layers), total_bytes / 1e6, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
