"""Checks a recording of the scale qtractor_session.py writes.

Usage: recording_check.py WAV NOTES [--bright-above HZ | --dark-below HZ]
NOTES holds the clip's "frame key" lines. Each note must sound at its key's
pitch (within 50 cents); with a brightness bound, the first note's power-
weighted mean frequency must lie beyond it. The recording may start a little
before the clip: the first sounding frame is taken as the clip's start.
Prints the peak, the pitch of each note and the first note's brightness.
"""
import math
import struct
import sys
import wave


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


def pitch(x, rate):
    """The strongest period by normalised autocorrelation between 150 and 1100 Hz."""
    n = len(x) - rate // 150
    best, best_lag = -1.0, 0
    energy = sum(v * v for v in x[:n])
    for lag in range(rate // 1100, rate // 150):
        c = sum(x[i] * x[i + lag] for i in range(0, n, 2))
        e = sum(x[i + lag] * x[i + lag] for i in range(0, n, 2))
        score = c / math.sqrt(energy / 2 * e) if e > 0 else 0.0
        if score > best:
            best, best_lag = score, lag
    # A parabola through the neighbours refines the lag.
    def r(lag):
        return sum(x[i] * x[i + lag] for i in range(n)) / math.sqrt(
            sum(x[i + lag] * x[i + lag] for i in range(n)))
    a, b, c = r(best_lag - 1), r(best_lag), r(best_lag + 1)
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return rate / (best_lag + shift)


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
        if at + rate // 15 + rate // 150 > len(samples):
            break  # the recording ends before this note
        heard = pitch(samples[at:at + rate // 15], rate)
        expected = 440.0 * 2 ** ((key - 69) / 12.0)
        cents = 1200 * math.log2(heard / expected)
        ok = abs(cents) < 50
        failed |= not ok
        print("key %d: %.1f Hz (%+.0f cents)%s" % (key, heard, cents, "" if ok else " WRONG"))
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
