"""The instrument's settings judged by what a host plays, as a musician would
hear them, for a host that cannot show or save its control values.

  settings_by_ear.py phrase NAME FILE
      writes the phrase NAME for jack_phrase_recorder (frames at 44.1 kHz)
      and prints the seconds to record it for.
  settings_by_ear.py check SETTING VALUE BEFORE.wav AFTER.wav
      judges the recordings of a setting's phrase before and after a click
      that set it to VALUE; exit status 1 with the reason when the host did
      not play the change.

Each phrase starts from silence (all sound off, the sustain pedal up). The
recordings may lag the phrase by a cycle or two of the server, so every
measurement starts well after the events it follows; an xrun may drop a
cycle, so levels and pitches are taken over long steady stretches, and the
thresholds leave room for such a gap.
"""
import math
import struct
import sys

RATE = 44100

# MIDI: the first key alone in the bass, then 64 others above it, released
# at once but for the first. With 64 voices the 65th strike steals the
# oldest voice (no voice is releasing then): the first key falls silent.
POLYPHONY_FIRST = 33  # A1
POLYPHONY_OTHERS = range(45, 109)  # A2 .. C8
A4, A7 = 69, 105
# Keys away from the ones the test prepares (C4, D4), spread over the
# keyboard, so that the width's placing of keys shows.
CHORD = (36, 43, 52, 67, 76, 84)
RESONANCE_KEY = 48

# The phrases as (seconds, MIDI bytes), and each one's length in seconds.
PHRASES = {
    "polyphony": (
        [(0.05, (0x90, POLYPHONY_FIRST, 100))]
        + [(0.30, (0x90, key, 80)) for key in POLYPHONY_OTHERS]
        + [(0.60, (0x80, key, 0)) for key in POLYPHONY_OTHERS]
        + [(2.55, (0x80, POLYPHONY_FIRST, 0))],
        2.6,
    ),
    "pitch": (
        [(0.05, (0x90, A4, 90)), (1.05, (0x80, A4, 0)),
         (1.10, (0x90, A7, 100)), (2.10, (0x80, A7, 0))],
        2.2,
    ),
    "chord": (
        [(0.05, (0x90, key, 90)) for key in CHORD] + [(1.35, (0x80, key, 0)) for key in CHORD],
        1.4,
    ),
    "resonance": (
        [(0.0, (0xB0, 64, 127)), (0.05, (0x90, RESONANCE_KEY, 100)),
         (0.30, (0x80, RESONANCE_KEY, 0)), (1.95, (0xB0, 64, 0))],
        2.0,
    ),
}
SETTLE = [(0.0, (0xB0, 120, 0)), (0.0, (0xB0, 64, 0))]

# Where each measurement is taken, in seconds of the recording.
A4_SPAN = (0.25, 0.95)
A7_SPAN = (1.25, 1.75)
FIRST_KEY_ALONE = (0.12, 0.28)  # before the others are struck
FIRST_KEY_LATER = (2.10, 2.50)  # 1.5 s after the others' release
CHORD_SPAN = (0.25, 1.30)
RESONANCE_SPAN = (0.40, 1.90)


def write_phrase(name, path):
    events, seconds = PHRASES[name]
    with open(path, "w") as out:
        for at, data in SETTLE + events:
            out.write("%d %s\n" % (round(at * RATE), " ".join("%02x" % b for b in data)))
    print(seconds)


def read_wav(path):
    """The two channels of a 32-bit float WAV, as lists."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("FAIL: %s is not a WAV file" % path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if kind == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, at + 8)
        elif kind == b"data":
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[1] != 2 or fmt[5] != 32:
        raise SystemExit("FAIL: %s is not two channels of 32-bit floats" % path)
    if fmt[2] != RATE:
        raise SystemExit("FAIL: %s was recorded at %d Hz, not %d" % (path, fmt[2], RATE))
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    return list(values[0::2]), list(values[1::2])


def span(x, seconds):
    return x[round(seconds[0] * RATE):round(seconds[1] * RATE)]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def level_db(x):
    return 20 * math.log10(max(rms(x), 1e-12))


def magnitude(windowed, hz):
    """The magnitude of an already windowed signal at `hz` (Goertzel)."""
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for v in windowed:
        s1, s2 = v + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0))


def pitch(x, expected, search=80):
    """The fundamental near `expected` Hz (within `search` cents): the
    spectrum's peak on a grid of 4 cents, then of 0.25 cents around it,
    refined by a parabola through the log magnitudes. A piano's partials lie
    sharp of whole multiples, so only the fundamental gives the key's pitch."""
    n = len(x)
    windowed = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, v in enumerate(x)]

    def peak(centre, half, step):
        grid = [centre + step * i for i in range(-round(half / step), round(half / step) + 1)]
        levels = [magnitude(windowed, expected * 2 ** (c / 1200)) for c in grid]
        best = max(range(len(grid)), key=lambda i: levels[i])
        return grid, levels, best

    grid, levels, best = peak(0.0, search, 4.0)
    if best in (0, len(grid) - 1):
        return None
    grid, levels, best = peak(grid[best], 4.0, 0.25)
    a, b, c = (math.log(max(levels[i], 1e-30)) for i in (best - 1, best, best + 1))
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return expected * 2 ** ((grid[best] + shift * 0.25) / 1200)


def cents(a, b):
    return 1200 * math.log2(a / b)


def correlation(left, right):
    lr = sum(a * b for a, b in zip(left, right))
    ll = sum(a * a for a in left)
    rr = sum(b * b for b in right)
    return lr / math.sqrt(ll * rr) if ll > 0 and rr > 0 else 0.0


def mono(left, right):
    return [0.5 * (a + b) for a, b in zip(left, right)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def audible(name, x, what):
    if level_db(x) < -70:
        fail("the host played nothing for the %s check (%s at %.0f dBFS)" % (name, what, level_db(x)))


def check_reference_pitch(value, before, after):
    a4 = [pitch(span(mono(*rec), A4_SPAN), 440.0 * 2 ** (c / 1200)) for rec, c in
          ((before, 0.0), (after, cents(value, 440.0)))]
    if a4[0] is None or abs(cents(a4[0], 440.0)) > 3:
        fail("A4 did not sound at 440 Hz before the click on reference_pitch: measured %s"
             % ("no clear pitch" if a4[0] is None else "%.2f Hz" % a4[0]))
    if a4[1] is None or abs(cents(a4[1], value)) > 3:
        fail("the host's reference_pitch did not change to %g: A4 measured %s" %
             (value, "no clear pitch" if a4[1] is None else "%.2f Hz" % a4[1]))
    print("reference_pitch: A4 at %.2f Hz, then at %.2f Hz (%g asked)" % (a4[0], a4[1], value))


# A7 lies this many cents sharp of equal temperament at full stretch, as
# tuners stretch a concert grand; a stretch setting takes its share of it.
A7_FULL_STRETCH_CENTS = 25.0


def check_stretch(value, before, after):
    # The reference pitch may have moved already; both recordings share it.
    a7 = [pitch(span(mono(*rec), A7_SPAN), 3520.0, search=150) for rec in (before, after)]
    if None in a7:
        fail("A7 had no clear pitch %s the click on stretch" % ("before" if a7[0] is None else "after"))
    moved = cents(a7[1], a7[0])
    wanted = value * A7_FULL_STRETCH_CENTS
    if abs(moved - wanted) > 4:
        fail("the host's stretch did not change to %g: A7 moved by %+.1f cents (%.2f Hz to %.2f Hz),"
             " not by about %+.1f" % (value, moved, a7[0], a7[1], wanted))
    print("stretch: A7 at %.2f Hz, then at %.2f Hz: %+.1f cents (about %+.1f expected)"
          % (a7[0], a7[1], moved, wanted))


def check_width(value, before, after):
    c = [correlation(span(rec[0], CHORD_SPAN), span(rec[1], CHORD_SPAN)) for rec in (before, after)]
    audible("width", span(after[0], CHORD_SPAN), "the chord")
    # A narrower image brings the channels closer, without making them one.
    if not (c[1] > c[0] + 0.05 and c[1] < 0.999):
        fail("the host's width did not change to %g: the chord's left/right correlation went from"
             " %.4f to %.4f" % (value, c[0], c[1]))
    print("width: the chord's left/right correlation rose from %.4f to %.4f" % (c[0], c[1]))


def check_sound_set(value, before, after):
    left, right = span(after[0], CHORD_SPAN), span(after[1], CHORD_SPAN)
    audible("sound_set", left, "the chord")
    differs = rms([a - b for a, b in zip(left, right)]) / max(rms(left), 1e-12)
    was = rms([a - b for a, b in zip(*(span(ch, CHORD_SPAN) for ch in before))]) / max(
        rms(span(before[0], CHORD_SPAN)), 1e-12)
    # The classic set is mono: both outputs carry the same signal.
    if differs > 1e-6:
        fail("the host's sound_set did not change to %g: the outputs still differ, by a signal %.1f dB"
             " below the chord's level" % (value, -20 * math.log10(differs)))
    print("sound_set: the chord's two outputs differed by a signal %.1f dB below its level; now they"
          " are the same" % (-20 * math.log10(max(was, 1e-12))))


def check_resonance(value, before, after):
    b, a = span(mono(*before), RESONANCE_SPAN), span(mono(*after), RESONANCE_SPAN)
    audible("resonance", b, "the pedalled note")
    change = rms([x - y for x, y in zip(a, b)]) / max(rms(b), 1e-12)
    louder = level_db(a) - level_db(b)
    # The same phrase plays the same, bit for bit; the strings that answer
    # change it, and add to it. (A cycle lost to an xrun changes it too, but
    # takes away.)
    if change < 0.03 or louder < 1.0:
        fail("the host's resonance did not change to %g: the pedalled note changed by a signal %.1f dB"
             " below its level, and its level by %+.1f dB"
             % (value, -20 * math.log10(max(change, 1e-12)), louder))
    print("resonance: the strings answering the pedalled note changed it by a signal %.1f dB below"
          " its level and made it %+.1f dB louder" % (-20 * math.log10(change), louder))


def check_polyphony(value, before, after):
    alone = level_db(span(mono(*before), FIRST_KEY_ALONE))
    levels = [level_db(span(mono(*rec), FIRST_KEY_LATER)) - alone for rec in (before, after)]
    audible("polyphony", span(mono(*before), FIRST_KEY_ALONE), "the first key")
    # Stolen, the first key is gone; kept, it rings on, a bass string decaying slowly.
    if levels[0] > -50:
        fail("the first key still sounded after %d other strikes before the click on polyphony"
             " (%.1f dB of its strike), so the phrase cannot tell %d voices from %g"
             % (len(POLYPHONY_OTHERS), levels[0], value - 1, value))
    if levels[1] < -35:
        fail("the host's polyphony did not change to %g: the first key fell to %.1f dB of its"
             " strike after %d others were struck" % (value, levels[1], len(POLYPHONY_OTHERS)))
    print("polyphony: 1.5 s after the others' release, the first key was at %.1f dB of its strike"
          " with %g voices, %.1f dB with %g" % (levels[0], value - 1, levels[1], value))


CHECKS = {
    "reference_pitch": check_reference_pitch,
    "stretch": check_stretch,
    "width": check_width,
    "sound_set": check_sound_set,
    "resonance": check_resonance,
    "polyphony": check_polyphony,
}


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "phrase" and sys.argv[2] in PHRASES:
        write_phrase(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 6 and sys.argv[1] == "check" and sys.argv[2] in CHECKS:
        CHECKS[sys.argv[2]](float(sys.argv[3]), read_wav(sys.argv[4]), read_wav(sys.argv[5]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
