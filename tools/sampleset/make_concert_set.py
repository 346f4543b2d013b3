#!/usr/bin/env python3
"""Renders the concert sample set of the Korvane instrument.

The grand piano of a SoundFont (bank 0, program 0) is played through the
fluidsynth command-line synthesizer, in one pass with reverb and chorus off:
every fourth key, each at four velocities. Each note is held until it has
decayed 60 dB below its peak, as a key held under the sustain pedal rings, and
becomes a 44100 Hz stereo 16-bit WAV file trimmed there with a short fade.

Every file is scaled to peak at -3 dBFS so that the quiet layers keep the full
16-bit resolution; concert.txt gives the gain that restores each recording's
level as the SoundFont played it, with the set's loudest recording at 0 dB.
The file names the layers, then each recording with its root key, the keys it
plays, its layer, its gain, its length in frames and how many cents its note
lies from the root key's equal-tempered pitch (see README.md).

Only the Python standard library is used. Usage:

    make_concert_set.py --output DIR [--soundfont FILE] [--fluidsynth PROGRAM]

DIR is created (or replaced) as a whole: the set is built in a sibling
directory and renamed into place, so an interrupted run leaves nothing that
looks complete. The SoundFont's licence text is copied in with --licence.
"""

import argparse
import array
import math
import os
import shutil
import sys
import tempfile
import wave

from make_sample_set import FRAMES_PER_TICK, midi_file, note_name, render, seconds_to_ticks

RATE = 44100
PEAK_DBFS = -3.0
# A recording ends where both channels stay this far below its peak.
TAIL_DB = -60.0
FADE_SECONDS = 0.02
# Blocks of 10 ms in which the decay is followed.
ENVELOPE_BLOCK = 441
# Silence after a note's release, so that it has ended before the next begins:
# each recording starts at the first frame its note sounds.
GAP_SECONDS = 1.5
FORMAT_VERSION = 1

# The velocities the layers are played at, softest first. The SoundFont's piano
# holds two recorded layers, split near velocity 106, and darkens the softer
# one with velocity through its filter: 24, 56 and 88 take three tones of the
# soft recording a third of the range apart (the centroid of middle C's attack
# goes from about 450 to 740 Hz), and 127 takes the loud recording at full
# force (about 1200 Hz), so the crossfade from 88 upwards moves into it. Below
# 24 the softest recording plays alone, quieter (the player's part).
LAYERS = [(24, "pp"), (56, "mp"), (88, "mf"), (127, "ff")]

# Every fourth key from B0: each recording plays the two keys below its own and
# the one above, so none sounds more than two semitones from where it was
# recorded. Every third key would take some 270 MB as 16-bit stereo; every
# fourth keeps the set near 200 MB. The outer recordings also play the keys
# beyond the piano's 88, as the default set does.
ROOTS = list(range(23, 108, 4))


def hold_seconds(key):
    """How long a key is held down: beyond its decay to -60 dB (a low string
    rings some 27 s, middle C 13 s, the top octaves 5 s), with room to spare."""
    if key < 45:
        return 34.0
    if key < 57:
        return 26.0
    if key < 69:
        return 19.0
    if key < 81:
        return 14.0
    return 10.0


def key_ranges(roots):
    """(low, high, root): root-2 .. root+1 for every root, the outer ones
    stretched to keys 0 and 127."""
    ranges = []
    for i, root in enumerate(roots):
        low = 0 if i == 0 else root - 2
        high = 127 if i == len(roots) - 1 else root + 1
        ranges.append((low, high, root))
    return ranges


def file_name(root, layer):
    return "%s_%s.wav" % (note_name(root), LAYERS[layer][1])


def build_score():
    """Lays out every note one after the other on channel 1; answers the MIDI
    file bytes and a list of (root, layer, note-on frame, note-off frame)."""
    events = [(0, 0, bytes(message)) for message in (
        [0xB0, 0x79, 0],  # reset controllers
        [0xB0, 0, 0],  # bank 0
        [0xC0, 0],  # program 0: the grand piano
        [0xB0, 7, 127],  # channel volume
        [0xB0, 10, 64],  # centre
        [0xB0, 91, 0],  # no reverb send
        [0xB0, 93, 0],  # no chorus send
    )]
    notes = []
    tick = seconds_to_ticks(0.5)
    for layer, (velocity, _) in enumerate(LAYERS):
        for root in ROOTS:
            hold = seconds_to_ticks(hold_seconds(root))
            events.append((tick, 10, bytes([0x90, root, velocity])))
            events.append((tick + hold, 5, bytes([0x80, root, 0])))
            notes.append((root, layer, tick * FRAMES_PER_TICK, (tick + hold) * FRAMES_PER_TICK))
            tick += hold + seconds_to_ticks(GAP_SECONDS)
    return midi_file(events, seconds_to_ticks(GAP_SECONDS)), notes


def read_frames(raw, start, end):
    """Interleaved stereo frames start..end of the rendering (fewer at its end)."""
    raw.seek(8 * start)
    samples = array.array("f")
    samples.frombytes(raw.read(8 * (end - start)))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def block_peaks(stereo, start, end):
    """The peak of both channels in each ENVELOPE_BLOCK of frames start..end."""
    peaks = []
    step = 2 * ENVELOPE_BLOCK
    for i in range(2 * start, 2 * end, step):
        piece = stereo[i:min(i + step, 2 * end)]
        peaks.append(max(max(piece), -min(piece)))
    return peaks


def extract(raw, name, note_on, note_off):
    """The interleaved frames of one note, from the first frame it sounds to
    where it has decayed TAIL_DB below its peak, faded at the end; answers
    (16-bit values peaking at PEAK_DBFS, the peak as rendered, whether the
    note decayed that far while held)."""
    # The synthesizer starts notes at its own block boundaries: search from a
    # little before the note-on, in the silence between notes.
    search = max(0, note_on - RATE // 10)
    stereo = read_frames(raw, search, note_off)
    total_frames = len(stereo) // 2
    onset = 0
    while onset < total_frames and stereo[2 * onset] == 0.0 and stereo[2 * onset + 1] == 0.0:
        onset += 1
    if onset == 0 and search > 0:
        raise SystemExit("%s: the previous note still sounds where this one starts" % name)
    if search + onset > note_on + RATE // 10:
        raise SystemExit("%s: no sound within 0.1 s of its note-on" % name)
    end = total_frames
    peaks = block_peaks(stereo, onset, end)
    peak = max(peaks)
    if peak <= 0.0:
        raise SystemExit("%s: rendered silent" % name)
    threshold = peak * 10.0 ** (TAIL_DB / 20.0)
    last = len(peaks)
    while last > 1 and peaks[last - 1] < threshold:
        last -= 1
    decayed = last < len(peaks)
    frames = min(last * ENVELOPE_BLOCK, end - onset)

    gain = 10.0 ** (PEAK_DBFS / 20.0) * 32767.0 / peak
    # Rounded to nearest; the offset keeps int() flooring positive numbers.
    values = array.array("h", [int(x * gain + 32768.5) - 32768
                               for x in stereo[2 * onset:2 * (onset + frames)]])
    fade = min(int(FADE_SECONDS * RATE), frames)
    for frame in range(frames - fade, frames):
        scale = (frames - frame) / fade
        values[2 * frame] = int(values[2 * frame] * scale)
        values[2 * frame + 1] = int(values[2 * frame + 1] * scale)
    return values, peak, decayed


def power_at(window, frequency, rate=RATE):
    """Power of one frequency in the window (Goertzel)."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in window:
        s1, s2 = x + coefficient * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2


def cents_from_root(values, root):
    """How many cents the note of interleaved stereo `values` lies from the
    equal-tempered pitch of key `root` (A4 = 440 Hz), to a tenth of a cent,
    read from both channels' sum by partial_cents.

    The SoundFont tunes its piano stretched, as piano tuners do (the bass flat,
    the treble sharp); a player that plays each key at its own pitch from a
    recording must know where the recording really lies."""
    start = int(0.05 * RATE)
    length = int(0.5 * RATE)
    window = [(values[2 * i] + values[2 * i + 1]) * 0.5
              for i in range(start, min(start + length, len(values) // 2))]
    return partial_cents(window, root)


def partial_cents(window, root, rate=RATE):
    """How many cents the note in `window` (half a second from 50 ms after the
    strike) lies from the equal-tempered pitch of key `root`. The lowest of
    the first four partials that has at least a tenth of the strongest one's
    power is followed (low strings have next to no fundamental): first within
    60 cents in steps of 4, then within 4 cents in steps of 0.5, and the peak
    placed between its neighbours by a parabola. The figures of the rendered
    instrument read its notes with this same measure."""
    root_frequency = 440.0 * 2.0 ** ((root - 69) / 12.0)
    harmonics = [h for h in (1, 2, 3, 4) if h * root_frequency < rate * 0.45]
    powers = {h: power_at(window, h * root_frequency, rate) for h in harmonics}
    strongest = max(powers.values())
    # The lowest partial that is not faint: the higher ones of a stiff string
    # lie sharp of their harmonic places, by several cents in the treble.
    lowest = min(h for h in harmonics if powers[h] >= 0.1 * strongest)
    partial = lowest * root_frequency

    def best(centre, span, step):
        candidates = [centre + step * k for k in range(-int(span / step), int(span / step) + 1)]
        powers = [power_at(window, partial * 2.0 ** (c / 1200.0), rate) for c in candidates]
        i = max(range(len(candidates)), key=lambda k: powers[k])
        return candidates, powers, i

    _, _, coarse_index = best(0.0, 60.0, 4.0)
    coarse = -60.0 + 4.0 * coarse_index
    candidates, powers, i = best(coarse, 4.0, 0.5)
    cents = candidates[i]
    if 0 < i < len(candidates) - 1:
        a, b, c = powers[i - 1], powers[i], powers[i + 1]
        if a - 2.0 * b + c != 0.0:
            cents += 0.5 * 0.5 * (a - c) / (a - 2.0 * b + c)
    return cents


def write_wave(path, values):
    if sys.byteorder != "little":
        values = array.array("h", values)
        values.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(values.tobytes())


def write_index(path, recordings, loudest):
    """recordings: (root, layer, low, high, peak, frames, cents) in layer order."""
    with open(path, "w", newline="\n") as f:
        f.write("# The concert grand: every recording with the keys it plays (see README.md).\n")
        f.write("Concert,%d\n" % FORMAT_VERSION)
        f.write("# L,layer,velocity it was played at,name\n")
        for layer, (velocity, name) in enumerate(LAYERS):
            f.write("L,%d,%d,%s\n" % (layer, velocity, name))
        f.write("# R,file,root key,lowest key,highest key,layer,gain dB,frames,"
                "cents from the root's equal-tempered pitch\n")
        for root, layer, low, high, peak, frames, cents in recordings:
            gain_db = 20.0 * math.log10(peak / loudest)
            f.write("R,%s,%d,%d,%d,%d,%.2f,%d,%.1f\n"
                    % (file_name(root, layer), root, low, high, layer, gain_db, frames, cents))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="the ConcertData directory to create")
    parser.add_argument("--soundfont", default="/usr/share/sounds/sf2/MuseScore_General_Full.sf2")
    parser.add_argument("--fluidsynth", default="fluidsynth")
    parser.add_argument("--licence", help="the SoundFont's licence text, copied in as COPYING")
    args = parser.parse_args()

    if not os.path.isfile(args.soundfont):
        raise SystemExit("SoundFont not found: %s (Debian package "
                         "musescore-general-soundfont-lossless)" % args.soundfont)
    if args.licence and not os.path.isfile(args.licence):
        raise SystemExit("licence text not found: %s" % args.licence)
    fluidsynth = shutil.which(args.fluidsynth)
    if fluidsynth is None:
        raise SystemExit("fluidsynth not found (Debian package fluidsynth)")

    output = os.path.abspath(args.output)
    parent = os.path.dirname(output)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".concertset-", dir=parent)
    try:
        score, notes = build_score()
        midi_path = os.path.join(work, "score.mid")
        raw_path = os.path.join(work, "render.raw")
        with open(midi_path, "wb") as f:
            f.write(score)
        # Only the piano's samples are read from the large SoundFont.
        render(fluidsynth, args.soundfont, midi_path, raw_path,
               options=["synth.dynamic-sample-loading=1"])

        staged = os.path.join(work, "ConcertData")
        os.mkdir(staged)
        ranges = {root: (low, high) for low, high, root in key_ranges(ROOTS)}
        recordings = []
        total_bytes = 0
        with open(raw_path, "rb") as raw:
            for root, layer, note_on, note_off in notes:
                name = file_name(root, layer)
                values, peak, decayed = extract(raw, name, note_on, note_off)
                if not decayed:
                    print("warning: %s still rings after %.0f s; cut there"
                          % (name, hold_seconds(root)))
                write_wave(os.path.join(staged, name), values)
                frames = len(values) // 2
                total_bytes += 2 * len(values)
                recordings.append((root, layer) + ranges[root] +
                                  (peak, frames, cents_from_root(values, root)))
        os.remove(raw_path)
        loudest = max(r[4] for r in recordings)
        write_index(os.path.join(staged, "concert.txt"), recordings, loudest)
        if args.licence:
            shutil.copyfile(args.licence, os.path.join(staged, "COPYING"))

        if os.path.isdir(output):
            shutil.rmtree(output)
        os.rename(staged, output)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("concert set written to %s (%d recordings, %.1f MB of 16-bit stereo)"
          % (output, len(recordings), total_bytes / 1e6))


if __name__ == "__main__":
    main()
