"""Checks a recording of the scale qtractor_session.py writes.

Usage: recording_check.py WAV NOTES [--bright-above HZ | --dark-below HZ]
NOTES holds the clip's "frame key" lines. Each note must sound at its key's
pitch (within TOLERANCE cents, the fundamental measured 50 to 175 ms after
the note starts); with a brightness bound, the first note's power-
weighted mean frequency must lie beyond it. The recording may start a little
before the clip: the first sounding frame is taken as the clip's start.
Prints the peak, the pitch of each note and the first note's brightness.
"""
import math
import struct
import sys
import wave

SEARCH = 150    # cents either side of the expected pitch
GRID = 5        # cents between the spectrum's points
TOLERANCE = 15  # cents
SUBHARMONIC = 0.25  # the most an octave or a twelfth below may hold, against the note


def read(path):
    with wave.open(path) as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = w.readframes(w.getnframes())
    if width == 4:
        values = struct.unpack("<%di" % (len(raw) // 4), raw)
        scale = 2.0 ** 31
    else:
        values = struct.unpack("<%dh" % (len(raw) // 2), raw)
        scale = 2.0 ** 15
    return [v / scale for v in values[::channels]], rate


def spectrum_at(x, rate, hz):
    """The magnitude of the Hann-windowed x at `hz`."""
    n = len(x)
    step = 2 * math.pi * hz / rate
    re = im = 0.0
    for i, v in enumerate(x):
        w = v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)))
        re += w * math.cos(step * i)
        im -= w * math.sin(step * i)
    return math.hypot(re, im)


def pitch(x, rate, expected):
    """The fundamental's frequency: the spectrum's peak within SEARCH cents of
    the expected pitch, refined by a parabola through the log magnitudes of
    the best grid point and its neighbours. A piano's partials are sharp of
    the harmonic series, so a period measured over the whole waveform reads
    sharp; the fundamental alone does not. None when the peak lies at the
    edge of the search, or where the spectrum an octave or a twelfth below is
strong: the note is elsewhere."""
    grid = [c for c in range(-SEARCH, SEARCH + 1, GRID)]
    levels = [spectrum_at(x, rate, expected * 2 ** (c / 1200.0)) for c in grid]
    best = max(range(len(grid)), key=lambda i: levels[i])
    if best == 0 or best == len(grid) - 1:
        return None
    # A note an octave or a twelfth below has a partial here too; its own
    # fundamental gives it away.
    for below in (2, 3):
        if max(spectrum_at(x, rate, expected / below * 2 ** (c / 1200.0))
               for c in grid[::2]) > SUBHARMONIC * levels[best]:
            return None
    a, b, c = (math.log(max(levels[i], 1e-12)) for i in (best - 1, best, best + 1))
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return expected * 2 ** ((grid[best] + shift * GRID) / 1200.0)


def brightness(x, rate):
    """sqrt(E[x'^2] / E[x^2]) in Hz: the power-weighted RMS frequency."""
    d = sum((x[i + 1] - x[i]) ** 2 for i in range(len(x) - 1))
    e = sum(v * v for v in x)
    return math.sqrt(d / e) * rate / (2 * math.pi) if e > 0 else 0.0


def main():
    samples, rate = read(sys.argv[1])
    notes = [tuple(int(v) for v in line.split()) for line in open(sys.argv[2]) if line.strip()]
    peak = max(abs(v) for v in samples)
    print("peak %.3f" % peak)
    if peak < 0.01:
        print("the recording is silent")
        return 1
    start = next(i for i, v in enumerate(samples) if abs(v) > peak * 0.05)
    failed = False
    for frame, key in notes:
        at = start + frame * rate // 48000 + rate // 20
        if at + rate // 8 > len(samples):
            break  # the recording ends before this note
        expected = 440.0 * 2 ** ((key - 69) / 12.0)
        heard = pitch(samples[at:at + rate // 8], rate, expected)
        if heard is None:
            failed = True
            print("key %d: its fundamental is not within %d cents WRONG" % (key, SEARCH))
            continue
        cents = 1200 * math.log2(heard / expected)
        ok = abs(cents) < TOLERANCE
        failed |= not ok
        print("key %d: %.1f Hz (%+.1f cents)%s" % (key, heard, cents, "" if ok else " WRONG"))
    first = samples[start:start + rate // 4]
    bright = brightness(first, rate)
    print("first note's brightness %.0f Hz" % bright)
    if len(sys.argv) > 4:
        bound = float(sys.argv[4])
        if sys.argv[3] == "--bright-above" and not bright > bound:
            print("the first note is not brighter than %.0f Hz" % bound)
            failed = True
        if sys.argv[3] == "--dark-below" and not bright < bound:
            print("the first note is not darker than %.0f Hz" % bound)
            failed = True
    return 1 if failed else 0


sys.exit(main())
