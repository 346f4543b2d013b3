"""Writes a Qtractor session as Qtractor itself saves one: a MIDI track that
plays one clip through one instrument plug-in into the Master audio bus, and
the clip's Standard MIDI File beside it. Writing the file directly sets the
test up in one step where clicking through Qtractor's dialogs would take many.

Usage: qtractor_session.py FOLDER lv2 URI [PORT=VALUE ...]
       qtractor_session.py FOLDER vst PATH [PARAM=VALUE ...]
       qtractor_session.py FOLDER clap PATH [PARAM=VALUE ...] [SYMBOL=VALUE ...]
PORT is a port index of the LV2 plug-in, PARAM a VST or CLAP parameter's
place in the plug-in's list, optionally followed by /NAME, the parameter's
name (Qtractor takes a value whose saved name differs from the parameter's
only where a parameter of that name exists): the
values Qtractor restores when it opens the session. A SYMBOL (a control's
symbol, such as key_060_treatment) puts its value into the CLAP plug-in's
state, which Qtractor keeps in the session and hands to the plug-in before it
activates it: Qtractor drops the parameter values it sets before activation. Writes FOLDER/test.qtr and
FOLDER/clip.mid, and prints the clip's notes as "frame key" lines (at the
session's 48 kHz and 120 beats a minute).
"""
import base64
import struct
import sys
import zlib
from xml.sax.saxutils import escape

RATE = 48000
TICKS = 960                 # per beat
SCALE = [60, 62, 64, 65, 67, 69, 71, 72]  # C major, C4 to C5
NOTE_TICKS = TICKS          # a beat, 0.5 s, each
HELD_TICKS = TICKS * 3 // 4


def midi_file():
    """A format 0 file of the scale on channel 1, each note held for most of its beat."""
    events = []
    for i, key in enumerate(SCALE):
        events.append((i * NOTE_TICKS, bytes([0x90, key, 100])))
        events.append((i * NOTE_TICKS + HELD_TICKS, bytes([0x80, key, 0])))
    track = b""
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        delta = tick - now
        now = tick
        quantity = bytearray([delta & 0x7F])
        delta >>= 7
        while delta:
            quantity.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(quantity) + message
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) +
            b"MTrk" + struct.pack(">I", len(track)) + track)


def element(tag, text):
    return "<%s>%s</%s>" % (tag, escape(str(text)), tag)


def clap_state(settings):
    """The CLAP instrument's state holding `settings` (symbol, value) and no
    tuning, as Qtractor stores a plug-in's state: compressed as Qt's qCompress
    does (the length, then zlib) and in base64."""
    data = b"Korvane CLAP state\n" + struct.pack("<II", 1, len(settings))
    for symbol, value in settings:
        data += struct.pack("<I", len(symbol)) + symbol.encode() + struct.pack("<f", value)
    data += struct.pack("<I", 0)
    return base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode()


def session(folder, kind, plugin, values, state):
    frames_per_tick = RATE * 0.5 / TICKS
    length = int(len(SCALE) * NOTE_TICKS * frames_per_tick)
    params = "".join('<param index="%d" name="%s">%s</param>' % (i, escape(n), v)
                     for i, n, v in values)
    configs = '<config key="state">%s</config>' % clap_state(state) if state else ""

    return """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session name="test" version="0.9.31">
 <properties>
  %s%s%s%s%s%s
 </properties>
 <devices>
  <audio-engine>
   <audio-control>%s%s</audio-control>
   <audio-bus name="Master" mode="duplex">
    %s%s%s%s%s%s%s
    <input-connects/>
    <output-connects/>
   </audio-bus>
  </audio-engine>
  <midi-engine>
   <midi-control>%s%s%s%s</midi-control>
   <midi-bus name="Master" mode="duplex">%s%s<input-connects/><output-connects/></midi-bus>
  </midi-engine>
 </devices>
 <tracks>
  <track name="Piano" type="midi">
   <properties>%s%s%s%s%s</properties>
   <state>%s%s%s%s%s%s</state>
   <controllers/>
   <clips>
    <clip name="scale">
     <properties>%s%s%s%s%s</properties>
     <midi-clip>%s%s%s</midi-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="%s">%s%s%s%s<configs>%s</configs><params>%s</params></plugin>
    %s
   </plugins>
  </track>
 </tracks>
</session>
""" % (element("directory", folder), element("description", ""), element("sample-rate", RATE),
       element("tempo", 120),
       element("ticks-per-beat", TICKS), element("beats-per-bar", 4),
       element("transport-mode", "full"), element("timebase", 0),
       element("monitor", 0), element("channels", 2), element("auto-connect", 0),
       element("input-gain", 1), element("input-panning", 0), element("output-gain", 1),
       element("output-panning", 0),
       element("mmc-mode", "none"), element("mmc-device", 127), element("spp-mode", "none"),
       element("clock-mode", "none"), element("monitor", 0), element("midi-sysex-list", ""),
       element("input-bus", "Master"), element("output-bus", "Master"), element("midi-omni", 1),
       element("midi-channel", 0), element("midi-drums", 0),
       element("mute", 0), element("solo", 0), element("record", 0), element("monitor", 0),
       element("gain", 1), element("panning", 0),
       element("name", "scale"), element("start", 0), element("offset", 0),
       element("length", length), element("gain", 1),
       element("filename", "clip.mid"), element("track-channel", 0), element("revision", 1),
       kind, element("filename", plugin), element("index", 0), element("label", "Korvane"),
       element("activated", 1), configs, params, element("audio-output-bus", 0))


def main():
    folder, kind, plugin = sys.argv[1:4]
    values = []
    state = []
    for setting in sys.argv[4:]:
        place, value = setting.split("=")
        if not place[0].isdigit():
            state.append((place, float(value)))
            continue
        index, _, name = place.partition("/")
        values.append((int(index), name or "p" + index, float(value) if "." in value else int(value)))
    with open(folder + "/clip.mid", "wb") as out:
        out.write(midi_file())
    with open(folder + "/test.qtr", "w") as out:
        out.write(session(folder, {"lv2": "LV2", "vst": "VST", "clap": "CLAP"}[kind], plugin, values,
                          state))
    frames_per_tick = RATE * 0.5 / TICKS
    for i, key in enumerate(SCALE):
        print(int(i * NOTE_TICKS * frames_per_tick), key)


main()
