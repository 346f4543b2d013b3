#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a small valid (or nearly valid) input that reaches one branch of
its reader, so a campaign starts from the interesting paths instead of having
to discover the file formats byte by byte. Run again after changing a seed;
the files are deterministic. Files named regression_* are inputs a campaign
once failed on, and campaign_* a long campaign's corpus merged down to the
inputs that each reach something new; both are kept byte for byte as found,
and this script leaves them alone.
"""
import pathlib
import random
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events):
    body = b"".join(vlq(delta) + data for delta, data in events)
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def macbinary(body):
    header = bytearray(128)
    header[1] = 8
    header[2:10] = b"song.mid"
    header[65:69] = b"Midi"
    return bytes(header) + body


TEMPO = b"\xff\x51\x03\x07\xa1\x20"
TIME_SIG = b"\xff\x58\x04\x03\x02\x18\x08"
END = b"\xff\x2f\x00"
GM_ON = b"\xf0\x05\x7e\x7f\x09\x01\xf7"
MASTER_VOLUME = b"\xf0\x07\x7f\x7f\x04\x01\x00\x60\xf7"


def smf_seeds():
    melody = [(0, TEMPO), (0, TIME_SIG), (0, b"\xc0\x05"), (0, b"\xb0\x07\x64"),
              (0, b"\x90\x3c\x40"), (96, b"\x80\x3c\x00"), (0, b"\x90\x40\x40"),
              (0, b"\x40\x50"),  # running status
              (48, b"\x90\x40\x00"), (48, b"\x80\x40\x00"), (0, b"\xe0\x00\x50"),
              (0, END)]
    late = [(0, TEMPO), (384 * 3, b"\x91\x30\x70"), (96, b"\x81\x30\x00"), (0, END)]
    drums = [(0, GM_ON), (0, MASTER_VOLUME), (0, b"\x99\x24\x7f"), (24, b"\x89\x24\x00"),
             (0, b"\xff\x03\x05drums"), (0, END)]
    f0 = smf(0, 96, [track(melody)])
    f1 = smf(1, 480, [track([(0, TEMPO), (0, TIME_SIG), (0, END)]), track(melody), track(drums)])
    return {
        "format0.mid": f0,
        "format0_late_start.mid": smf(0, 96, [track(late)]),
        "format1.mid": f1,
        "format1_smpte.mid": smf(1, 0xE728, [track(melody)]),
        "format0_macbinary.mid": macbinary(f0),
        "format1_macbinary.mid": macbinary(f1),
        "format0_truncated.mid": f0[:40],
    }


def wave(fmt_payload, data, extra_chunks=b"", data_size=None):
    def chunk(cid, payload, size=None):
        pad = b"\x00" if len(payload) % 2 else b""
        return cid + struct.pack("<I", len(payload) if size is None else size) + payload + pad
    body = b"WAVE" + extra_chunks + chunk(b"fmt ", fmt_payload) + chunk(b"data", data, data_size)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(channels, bits, rate=44100, block=None, extra=b""):
    block = block if block is not None else channels * bits // 8
    return struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits) + extra


def wave_seeds():
    rng = random.Random(7)
    mono = struct.pack("<64h", *[rng.randint(-32768, 32767) for _ in range(64)])
    return {
        "mono16.wav": wave(fmt(1, 16), mono),
        "stereo16.wav": wave(fmt(2, 16), mono),
        "mono8.wav": wave(fmt(1, 8), bytes(range(0, 256, 4))),
        "with_list.wav": wave(fmt(1, 16, extra=b"\x00\x00"), mono,
                              extra_chunks=b"LIST\x05\x00\x00\x00INFOx\x00"),
        "short_data.wav": wave(fmt(1, 16), mono[:20], data_size=4000),
        "odd_block.wav": wave(fmt(2, 16, block=1), mono[:31]),
    }


def sample_set_seeds():
    samples = "a.wav,Ramp,60\nB.wav,Pair,72\nc.wav,Empty,0\nd.wav,Broken,200\n"
    programs = ("Program\nP,1.0,2,Piano\nS,0,59,a.wav\nS,60,127,b.WAV\nEnd\n"
                "Program\nP,0.5,12,Other\nS,100,20,c.wav\nS,-5,300,missing.wav\nEnd\n"
                "P,2.5e0,-3,No block\nS,0,127,d.wav\nEnd\n")
    many = "".join("a.wav,x,%d\r\n" % (i % 140) for i in range(60))
    return {
        "basic.txt": (samples + "\0" + programs).encode(),
        "crlf_many.txt": (many + "\0" + programs.replace("\n", "\r\n")).encode(),
        "only_samples.txt": samples.encode(),
        "commas.txt": (",,a.wav,,,x,,64,,\n\0Program\n,P,,1,2,n\nS,,1,2,a.wav\nEnd\n").encode(),
    }


def plugin_seeds():
    rng = random.Random(11)
    return {"random%02d.bin" % i: bytes(rng.randrange(256) for _ in range(96 + 32 * i))
            for i in range(8)}


def lv2_seeds():
    rng = random.Random(26)
    return {"random%02d.bin" % i: bytes(rng.randrange(256) for _ in range(128 + 64 * i))
            for i in range(8)}


def settings_block(methods, ranges):
    return struct.pack("<128i", *methods) + struct.pack("<128f", *ranges)


def settings_seeds():
    every = [n % 5 for n in range(128)]
    strengths = [1.0 + (n % 41) / 10 for n in range(128)]
    odd_ranges = [float("nan"), float("inf"), -1.0, 0.0, 1e30, 4.99, 5.01, 0.95] * 16
    return {
        "defaults.dat": settings_block([0] * 128, [2.0] * 128),
        "every_treatment.dat": settings_block(every, strengths),
        "odd_values.dat": settings_block([-1, 5, 0x7FFFFFFF, -0x80000000] * 32, odd_ranges),
        "short.dat": settings_block(every, strengths)[:600],
        "long.dat": settings_block(every, strengths) + b"trailing bytes",
    }


def equal_steps(steps):
    return ("! %d-edo.scl\n%d equal steps\n %d\n" % (steps, steps, steps)
            + "".join("%.5f\n" % (1200.0 * i / steps) for i in range(1, steps + 1)))


def kbm(size, first, last, middle, reference, frequency, period, mapping):
    return ("! map.kbm\n%d\n%d\n%d\n%d\n%d\n%s\n%d\n" % (
        size, first, last, middle, reference, frequency, period)
        + "".join("%s\n" % entry for entry in mapping))


def tuning_seeds():
    # A scale's text, a NUL, a keyboard map's text; the last two bytes also
    # choose the reference pitch and the stretch.
    meantone = ("! meantone.scl\r\n!\r\nQuarter-comma meantone\r\n12\r\n76.049\r\n193.157\r\n"
                "310.265\r\n5/4 pure third\r\n503.422\r\n579.471\r\n696.578\r\n25/16\r\n"
                "889.735\r\n1006.843\r\n1082.892\r\n2/1\r\n")
    white = kbm(12, 21, 108, 60, 69, "440.0", 7, ["0", "x", "1", "x", "2", "3", "x", "4", "x",
                                                 "5", "x", "6"])
    nineteen = kbm(12, 0, 127, 60, 60, "261.6256", 19,
                   [0, 2, 3, 5, 6, 8, 10, 11, 13, 14, 16, 17])
    return {
        "equal12_default_map.txt": (equal_steps(12) + "\0").encode(),
        "meantone_white_keys.txt": (meantone + "\0" + white).encode(),
        "equal19_mapped.txt": (equal_steps(19) + "\0" + nineteen).encode(),
        "just_short_map.txt": ("Just C\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n\0"
                               + kbm(7, 48, 84, 60, 60, "256", 12, [0, 2, 4, 5, 7, 9, 11]))
        .encode(),
        "map_only.txt": ("\0" + kbm(0, 0, 127, 60, 69, "415.3", 0, [])).encode(),
    }


def concert_seeds():
    layers = "Concert,1\nL,0,40,soft\nL,1,100,loud\n"
    whole = layers + ("R,a.wav,60,0,63,0,-12.5,4\nR,b.wav,72,64,127,0,-14.00,4\n"
                      "R,a.wav,60,0,127,1,0,4\n")
    # The generator's layout: comments, four layers, every fourth key, each
    # recording's pitch in cents.
    rendered = "# comment\r\nConcert,1\r\n" + "".join(
        "L,%d,%d,%s\r\n" % (i, v, n) for i, (v, n) in enumerate([(24, "pp"), (56, "mp"),
                                                                (88, "mf"), (127, "ff")]))
    for layer in range(4):
        for i, root in enumerate(range(23, 108, 4)):
            low = 0 if i == 0 else root - 2
            high = 127 if root == 107 else root + 1
            rendered += "R,%s.wav,%d,%d,%d,%d,-%d.%02d,4,%.1f\r\n" % (
                "ab"[i % 2], root, low, high, layer, 3 * layer + i % 7, i, 2.5 * i - 18.0)
    return {
        "whole.txt": whole.encode(),
        "rendered_layout.txt": rendered.encode(),
        "keys_twice.txt": (layers + "R,a.wav,60,0,70,0,0,4\nR,b.wav,72,64,127,0,0,4\n").encode(),
        "key_left_out.txt": (layers + "R,a.wav,60,0,126,0,0,4\nR,b.wav,60,0,127,1,0,4\n").encode(),
        "wrong_length.txt": (layers + "R,a.wav,60,0,127,0,0,5\nR,b.wav,60,0,127,1,0,4\n").encode(),
        "missing_file.txt": (layers + "R,c.wav,60,0,127,0,0,4\nR,b.wav,60,0,127,1,0,4\n").encode(),
        "version2.txt": b"Concert,2\n",
    }


def main():
    for target, seeds in {
        "fuzz_smf": smf_seeds(),
        "fuzz_wave": wave_seeds(),
        "fuzz_sample_set": sample_set_seeds(),
        "fuzz_plugin_dispatch": plugin_seeds(),
        "fuzz_lv2": lv2_seeds(),
        "fuzz_settings": settings_seeds(),
        "fuzz_tuning": tuning_seeds(),
        "fuzz_concert_index": concert_seeds(),
    }.items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
