#!/usr/bin/env python3
"""Writes a copy of a Standard MIDI File that a General MIDI synthesizer plays
on the piano alone, as the Korvane instrument plays every channel: every
program change selects program 0, and the notes of channel 10, which General
MIDI keeps for drums whatever its program, move to the first channel the song
leaves unused. Everything else, times and order included, is unchanged.

    piano_only.py IN.mid OUT.mid
"""
import struct
import sys

DRUMS = 9


def number(data, at):
    """A variable-length quantity at `at`: (value, the offset after it)."""
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def channel_events(data):
    """Yields (track start, offset of the status byte or None when running,
    status, offset of the first data byte) for every channel message."""
    at = 14
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        body, end = at + 8, at + 8 + length
        if tag == b"MTrk":
            running = 0
            p = body
            while p < end:
                _, p = number(data, p)
                status = data[p]
                if status == 0xFF:
                    length_at = p + 2
                    size, p = number(data, length_at)
                    p += size
                    continue
                if status in (0xF0, 0xF7):
                    size, p = number(data, p + 1)
                    p += size
                    continue
                status_at = None
                if status & 0x80:
                    running = status
                    status_at = p
                    p += 1
                yield status_at, running, p
                p += 1 if running & 0xF0 in (0xC0, 0xD0) else 2
        at = end


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = bytearray(open(source, "rb").read())
    if data[:4] != b"MThd":
        sys.exit(f"{source}: not a Standard MIDI File")
    used = {status & 0x0F for _, status, _ in channel_events(data)}
    free = [c for c in range(16) if c not in used and c != DRUMS]
    if DRUMS in used and not free:
        sys.exit(f"{source}: every channel is in use; channel 10 cannot move")
    for status_at, status, data_at in channel_events(data):
        if status & 0xF0 == 0xC0:
            data[data_at] = 0
        if status & 0x0F == DRUMS and status_at is not None:
            data[status_at] = (status & 0xF0) | free[0]
    open(target, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
