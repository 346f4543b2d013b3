#!/usr/bin/env python3
"""Measures what a pianist hears first in the LV2 instrument's concert grand,
rendered by korvane-render --lv2 from small MIDI files written here:

  tone    C4's spectral centroid over its first 300 ms at velocities 20 to 127
          (goal: rising, and at least 1.3 times higher at 120 than at 40);
  width   the left/right correlation of a chord over three octaves at the
          default width (goal: at most 0.9);
  decay   A1 held under the sustain pedal: its level against its peak 15 s
          after the strike (goal: within 60 dB);
  pitch   every key, struck at velocities 40 and 100, against its
          equal-tempered pitch at 44.1 and 48 kHz (goal: within 3 cents).

  bench/render/concert_figures.py [BIN_DIR] [--keys]

BIN_DIR holds korvane-render (default build/bin). --keys prints every key's
pitch, not only the worst. Exits 1 when a goal is missed.

The pitch is read as the instrument's set measures its recordings
(partial_cents in tools/sampleset/make_concert_set.py), from the sum of both
channels; each channel alone is shown too."""
import array
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_songs import smf  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "sampleset"))
from check_concert_set import spectral_centroid  # noqa: E402
from make_concert_set import partial_cents  # noqa: E402

# One tick is a millisecond: 500 ticks a quarter at 120 beats a minute.
DIVISION = 500


def note(ms, key, velocity, length_ms):
    return [(ms, bytes([0x90, key, velocity])), (ms + length_ms, bytes([0x80, key, 0]))]


def render(binary, events, work, name, rate, extra=()):
    mid = os.path.join(work, name + ".mid")
    out = os.path.join(work, name + ".wav")
    # The player starts at 240 beats a minute, as the desktop program does.
    tempo = [(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))]
    with open(mid, "wb") as f:
        f.write(smf(tempo + events, DIVISION))
    # Floating point, so that a soft note's tone is not measured through the
    # noise of 16-bit rounding.
    subprocess.run([binary, "-q", "--lv2", "--rate", str(rate), "--format", "f32"] + list(extra) +
                   [mid, out], check=True)
    with open(out, "rb") as f:
        image = f.read()
    if image[:4] != b"RIFF" or image[8:12] != b"WAVE":
        raise SystemExit("%s: not a WAV file" % out)
    position, channels, found_rate, bits, values = 12, 0, 0, 0, None
    while position + 8 <= len(image):
        kind, size = image[position:position + 4], int.from_bytes(image[position + 4:position + 8], "little")
        body = image[position + 8:position + 8 + size]
        if kind == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            found_rate = int.from_bytes(body[4:8], "little")
            bits = int.from_bytes(body[14:16], "little")
        elif kind == b"data":
            values = array.array("f")
            values.frombytes(body[:len(body) // 4 * 4])
        position += 8 + size + (size & 1)
    if channels != 2 or found_rate != rate or bits != 32 or values is None:
        raise SystemExit("%s: not 32-bit float stereo at %d Hz" % (out, rate))
    if sys.byteorder != "little":
        values.byteswap()
    return values[0::2], values[1::2]


def first_sound(left):
    """Where the first strike of a render begins: the player starts a song a
    few tens of milliseconds in."""
    return next((i for i, x in enumerate(left) if abs(x) > 1e-6), 0)


def strike(signal, expected, rate):
    """Where the strike due near frame `expected` begins: the first frame that
    reaches a tenth of its attack's peak, the loudest frame from 150 ms before
    the beat to 100 ms after it. The set's own check reads its recordings
    from their first frame; a treble note's unison strings beat fast enough
    that a window a few milliseconds off reads a few cents either way."""
    first = max(0, expected - int(0.15 * rate))
    piece = signal[first:expected + int(0.1 * rate)]
    peak = max(range(len(piece)), key=lambda i: abs(piece[i]))
    rise = max(0, peak - int(0.02 * rate))
    threshold = 0.1 * abs(piece[peak])
    return first + next(i for i in range(rise, peak + 1) if abs(piece[i]) >= threshold)


def tone(binary, work):
    rate = 44100
    velocities = (20, 40, 60, 80, 100, 120, 127)
    events = []
    for i, v in enumerate(velocities):
        events += note(2000 * i, 60, v, 1000)
    left, right = render(binary, events, work, "tone", rate)
    mono = [a + b for a, b in zip(left, right)]
    begin = first_sound(left)
    found = {}
    for i, v in enumerate(velocities):
        found[v] = spectral_centroid(mono[begin + 2 * rate * i:begin + 2 * rate * i + rate])
    rising = all(found[a] < found[b] for a, b in zip(velocities, velocities[1:]))
    ratio = found[120] / found[40]
    print("tone    C4 centroid: " + ", ".join("%d: %.0f Hz" % (v, found[v]) for v in velocities))
    print("        120 against 40: %.2fx (goal 1.3x, rising: %s)" % (ratio, "yes" if rising else "NO"))
    return rising and ratio >= 1.3


def width(binary, work):
    rate = 44100
    events = []
    for key in (36, 40, 43, 48, 52, 55, 60, 64, 67, 72):
        events += note(0, key, 90, 2000)
    left, right = render(binary, events, work, "width", rate)
    r = sum(a * b for a, b in zip(left, right)) / math.sqrt(
        max(sum(a * a for a in left) * sum(b * b for b in right), 1e-9))
    print("width   chord C2-C5, left/right correlation: %.3f (goal 0.9 at most)" % r)
    return r <= 0.9


def decay(binary, work):
    rate = 44100
    events = [(0, bytes([0xB0, 64, 127]))] + note(10, 33, 100, 200) + [(20000, bytes([0xB0, 64, 0]))]
    left, right = render(binary, events, work, "decay", rate)
    mono = [abs(a) + abs(b) for a, b in zip(left, right)]

    def level(seconds):
        start = int(seconds * rate)
        block = mono[start:start + rate // 10]
        return math.sqrt(sum(x * x for x in block) / max(len(block), 1))

    peak = max(level(t / 20.0) for t in range(0, 20))
    found = {t: 20.0 * math.log10(max(level(t), 1e-9) / peak) for t in (4, 9, 15, 19)}
    print("decay   A1 under the pedal: " +
          ", ".join("%.1f dB at %d s" % (found[t], t) for t in sorted(found)) + " (goal above -60 dB at 15 s)")
    return found[15] > -60.0


def pitch(binary, work, every_key):
    keys = range(21, 109)
    met = True
    for rate in (44100, 48000):
        worst = []
        channels = []
        for velocity in (40, 100):
            events = []
            for i, key in enumerate(keys):
                events += note(1000 * i, key, velocity, 700)
            left, right = render(binary, events, work, "pitch", rate)
            mono = [a + b for a, b in zip(left, right)]
            begin = first_sound(left)
            for i, key in enumerate(keys):
                # From 50 ms after the strike, as the set's own check reads
                # its recordings from their first frame.
                start = strike(mono, begin + rate * i, rate) + int(0.05 * rate)
                end = start + int(0.5 * rate)
                found = [partial_cents(signal[start:end], key, rate) for signal in (mono, left, right)]
                worst.append((abs(found[0]), found[0], key, velocity))
                channels.append(max(abs(found[1]), abs(found[2])))
                if every_key:
                    print("        %d Hz key %3d velocity %3d: %+5.1f cents (left %+5.1f, right %+5.1f)" %
                          ((rate, key, velocity) + tuple(found)))
        worst.sort(reverse=True)
        outside = [w for w in worst if w[0] > 3.0]
        print("pitch   %d Hz: %d of %d strikes within 3 cents; worst %s" % (
            rate, len(worst) - len(outside), len(worst),
            ", ".join("key %d v%d %+.1f" % (k, v, c) for _, c, k, v in worst[:4])))
        # Information only: a treble recording's two channels can lie a few
        # cents apart, and its unison strings beat.
        print("        each channel alone: %d of %d within 3 cents, worst %.1f" % (
            sum(1 for c in channels if c <= 3.0), len(channels), max(channels)))
        met = met and not outside
    return met


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.join(args[0] if args else os.path.join(here, "..", "..", "build", "bin"),
                          "korvane-render")
    if not os.access(binary, os.X_OK):
        raise SystemExit("missing: %s (build korvane-render)" % binary)
    with tempfile.TemporaryDirectory() as work:
        results = [tone(binary, work), width(binary, work), decay(binary, work),
                   pitch(binary, work, "--keys" in sys.argv)]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
