#!/usr/bin/env python3
"""Writes the Turtle files of the korvane.lv2 bundle.

manifest.ttl names the plug-in, its editor, their binaries and the factory
presets; korvane.ttl describes the plug-in's ports; korvane_ui.ttl what the
editor needs from a host; presets.ttl holds the factory presets. The port list
is generated so that every key's pair of ports follows one pattern: their
symbols are stored in sessions and presets and never change. Ports added later
come after the keys', in the order they were added.

Usage: make_bundle_ttl.py --output DIR --binary NAME [--programs programs.txt]
"""

import argparse
import os

URI = "urn:korvane:lv2:piano"
UI_URI = URI + "#ui"
UI_BINARY = "korvane_ui.so"
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
TREATMENTS = ["none", "screw", "bolt", "rubber", "reverse"]
PROGRAM_COUNT = 129
KEY_COUNT = 128
POLYPHONY = (16, 64, 128)  # minimum, default, maximum
REFERENCE_PITCH = (415, 440, 466)  # Hz: minimum, default, maximum
# The tuning parameters, each a file set with patch:Set; the state keeps the
# file's contents under the same URI with "Text" appended.
PARAMETERS = [("scale", "Scale", "A Scala scale (.scl): the pitches of one period"),
              ("keymap", "Keyboard map",
               "A Scala keyboard map (.kbm): which scale degree each key plays")]

PREFIXES = """@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix log: <http://lv2plug.in/ns/ext/log#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
@prefix midnam: <http://ardour.org/lv2/midnam#> .
@prefix patch: <http://lv2plug.in/ns/ext/patch#> .
@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .
@prefix work: <http://lv2plug.in/ns/ext/worker#> .
"""


def note_name(key):
    return "%s%d" % (NOTE_NAMES[key % 12], key // 12 - 1)


def octave_symbol(key):
    octave = key // 12 - 1
    return "octave_m1" if octave < 0 else "octave_%d" % octave


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def long_quoted(text):
    """A Turtle string of several lines."""
    return '"""%s"""' % text.replace("\\", "\\\\").replace('"', '\\"')


def read_program_names(path):
    """Names of the programs that the set's programs.txt defines, in order."""
    names = []
    if not path or not os.path.exists(path):
        return names
    with open(path, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\r\n").split(",")
            if len(fields) >= 4 and fields[0].startswith("P"):
                names.append(fields[3].strip() or "Program %d" % len(names))
    return names[:PROGRAM_COUNT]


def control_port(index, symbol, name, default, minimum, maximum, extra=""):
    return """    [
        a lv2:InputPort, lv2:ControlPort ;
        lv2:index %d ;
        lv2:symbol "%s" ;
        lv2:name %s ;
        lv2:default %s ;
        lv2:minimum %s ;
        lv2:maximum %s %s
    ]""" % (index, symbol, quoted(name), default, minimum, maximum, extra)


def control_symbols():
    """The control ports' symbols, in port order."""
    symbols = ["volume", "bend_range", "program"]
    for key in range(KEY_COUNT):
        symbols += ["key_%03d_treatment" % key, "key_%03d_strength" % key]
    return symbols + ["polyphony", "reference_pitch", "stretch"]


def plugin_ttl(binary_programs):
    """The plug-in's description, and the index of its notify port."""
    ports = []
    ports.append("""    [
        a lv2:InputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports midi:MidiEvent ;
        lv2:designation lv2:control ;
        lv2:index 0 ;
        lv2:symbol "midi_in" ;
        lv2:name "MIDI in"
    ]""")
    for index, (symbol, name) in enumerate([("out_left", "Left"), ("out_right", "Right")], 1):
        ports.append("""    [
        a lv2:OutputPort, lv2:AudioPort ;
        lv2:index %d ;
        lv2:symbol "%s" ;
        lv2:name "%s"
    ]""" % (index, symbol, name))
    ports.append(control_port(3, "volume", "Volume", "0.0", "-70.0", "6.0",
                              "; units:unit units:db"))
    ports.append(control_port(4, "bend_range", "Bend range", "2", "0", "12",
                              "; lv2:portProperty lv2:integer ; units:unit units:semitone12TET"))
    points = "".join(
        ' ;\n        lv2:scalePoint [ rdfs:label %s ; rdf:value %d ]' % (quoted(name), i)
        for i, name in enumerate(binary_programs))
    ports.append(control_port(5, "program", "Program", "0", "0", str(PROGRAM_COUNT - 1),
                              "; lv2:portProperty lv2:integer" +
                              (", lv2:enumeration" if points else "") + points))
    treatment_points = "".join(
        ' ;\n        lv2:scalePoint [ rdfs:label "%s" ; rdf:value %d ]' % (name, i)
        for i, name in enumerate(TREATMENTS))
    for key in range(KEY_COUNT):
        group = " ;\n        pg:group <%s#%s>" % (URI, octave_symbol(key))
        ports.append(control_port(6 + 2 * key, "key_%03d_treatment" % key,
                                  "%s treatment" % note_name(key), "0", "0", "4",
                                  "; lv2:portProperty lv2:integer, lv2:enumeration" +
                                  group + treatment_points))
        ports.append(control_port(7 + 2 * key, "key_%03d_strength" % key,
                                  "%s strength" % note_name(key), "2.0", "1.0", "5.0", group))
    # The keys that sound, for the editor; its messages are described in
    # plugin/lv2/notify_message.h.
    notify_index = len(ports)
    ports.append("""    [
        a lv2:OutputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports atom:Object ;
        lv2:index %d ;
        lv2:symbol "notify" ;
        lv2:name "Sounding keys"
    ]""" % notify_index)
    index = len(ports)
    ports.append(control_port(index, "polyphony", "Polyphony", str(POLYPHONY[1]),
                              str(POLYPHONY[0]), str(POLYPHONY[2]),
                              "; lv2:portProperty lv2:integer"))
    # The tuning: files through patch messages, two settings through ports.
    ports.append("""    [
        a lv2:InputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports patch:Message ;
        lv2:index %d ;
        lv2:symbol "control" ;
        lv2:name "Control"
    ]""" % len(ports))
    ports.append("""    [
        a lv2:OutputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports patch:Message ;
        lv2:designation lv2:control ;
        lv2:index %d ;
        lv2:symbol "patch_out" ;
        lv2:name "Tuning files"
    ]""" % len(ports))
    ports.append(control_port(len(ports), "reference_pitch", "Reference pitch",
                              "%.1f" % REFERENCE_PITCH[1], "%.1f" % REFERENCE_PITCH[0],
                              "%.1f" % REFERENCE_PITCH[2], "; units:unit units:hz"))
    ports.append(control_port(len(ports), "stretch", "Stretch", "0.0", "0.0", "1.0"))

    parameters = "".join("""<%s#%s>
    a lv2:Parameter ;
    rdfs:label %s ;
    rdfs:comment %s ;
    rdfs:range atom:Path .

""" % (URI, symbol, quoted(label), quoted(comment)) for symbol, label, comment in PARAMETERS)
    # The files' contents as the state keeps them (presets.ttl writes them too).
    parameters += "".join("""<%s#%sText>
    a rdf:Property ;
    rdfs:label %s ;
    rdfs:comment "The whole text of the file, or nothing for none." ;
    rdfs:range atom:String .

""" % (URI, symbol, quoted(label + " contents")) for symbol, label, _ in PARAMETERS)

    groups = []
    seen = []
    for key in range(KEY_COUNT):
        symbol = octave_symbol(key)
        if symbol in seen:
            continue
        seen.append(symbol)
        groups.append("""<%s#%s>
    a pg:Group ;
    lv2:symbol "%s" ;
    lv2:name "Octave %d" ;
    rdfs:label "Octave %d" .
""" % (URI, symbol, symbol, key // 12 - 1, key // 12 - 1))

    # The MIDNAM extension's terms, declared here for validators that do not
    # know its vocabulary.
    return PREFIXES + """
midnam:interface a lv2:ExtensionData .
midnam:update a lv2:Feature .

<%s>
    a lv2:InstrumentPlugin ;
    doap:name "Korvane" ;
    rdfs:comment "A prepared piano: every key can be treated with a screw, a bolt, rubber or played backwards, at a strength from 1.0 to 5.0. It plays with the sustain, sostenuto and soft pedals." ;
    lv2:requiredFeature urid:map, work:schedule ;
    lv2:optionalFeature log:log, lv2:hardRTCapable, midnam:update, state:threadSafeRestore ;
    lv2:extensionData work:interface, midnam:interface, state:interface ;
    patch:writable %s ;
    ui:ui <%s> ;
    lv2:port
%s .

%s%s""" % (URI, ", ".join("<%s#%s>" % (URI, p[0]) for p in PARAMETERS), UI_URI,
           " ,\n".join(ports), parameters, "\n".join(groups)), notify_index


def ui_ttl(notify_index):
    """The editor: an X11 window inside the host's, driven by the host's idle
    calls, talking to the plug-in through ports alone (no instance or data
    access), so that a host may run it in a process of its own."""
    notifications = ["""[
        ui:plugin <%s> ;
        lv2:symbol "notify" ;
        ui:portIndex %d ;
        ui:protocol atom:eventTransfer ;
        ui:notifyType atom:Object
    ]""" % (URI, notify_index)]
    # Every control it shows, so that automation and the host's own controls
    # reach it in hosts that send only what a UI asks for.
    notifications += ["""[
        ui:plugin <%s> ;
        lv2:symbol "%s" ;
        ui:protocol ui:floatProtocol
    ]""" % (URI, symbol) for symbol in control_symbols()]
    return PREFIXES + """
<%s>
    a ui:X11UI ;
    lv2:requiredFeature ui:parent, urid:map ;
    lv2:optionalFeature ui:resize, ui:idleInterface ;
    lv2:extensionData ui:idleInterface, ui:showInterface ;
    ui:portNotification %s .
""" % (UI_URI, " , ".join(notifications))


def equal_steps_scale(steps):
    """A Scala scale of `steps` equal steps to the octave."""
    lines = ["! %d equal steps.scl" % steps, "!", "%d equal steps to the octave" % steps,
             " %d" % steps, "!"]
    lines += [" %.6f" % (1200.0 * k / steps) for k in range(1, steps)]
    return "\n".join(lines + [" 2/1", ""])


# Factory presets: (uri suffix, label, {key: (treatment, strength)}, tuning),
# where tuning is None (the preset keeps the tuning in use) or the scale's text
# (with no keyboard map).
def factory_presets():
    bolted = {key: (2, 2.5) for key in range(72, 109)}
    rubber = {key: (3, 2.0) for key in range(21, 48)}
    gamut = {}
    for key in range(48, 85):
        # Screws and bolts alternate on the white keys of the middle, rubber on the black.
        if NOTE_NAMES[key % 12].endswith("#"):
            gamut[key] = (3, 1.5)
        elif key % 2 == 0:
            gamut[key] = (1, 1.5)
        else:
            gamut[key] = (2, 3.0)
    backwards = {key: (4, 2.0) for key in range(96, 109)}
    return [
        ("clean", "Clean", {}, None),
        ("bolted-treble", "Bolted treble", bolted, None),
        ("rubber-bass", "Rubber bass", rubber, None),
        ("prepared-gamut", "Prepared gamut", gamut, None),
        ("reversed-top", "Reversed top", backwards, None),
        ("gamut-19", "Prepared gamut in 19 equal steps", gamut, equal_steps_scale(19)),
    ]


def preset_ports(prepared, tuned=False):
    values = [("volume", "0.0"), ("bend_range", "2.0"), ("program", "0.0")]
    if tuned:
        values += [("reference_pitch", "%.1f" % REFERENCE_PITCH[1]), ("stretch", "0.0")]
    for key in range(KEY_COUNT):
        treatment, strength = prepared.get(key, (0, 2.0))
        values.append(("key_%03d_treatment" % key, "%.1f" % treatment))
        values.append(("key_%03d_strength" % key, repr(float(strength))))
    return " ,\n".join('        [ lv2:symbol "%s" ; pset:value %s ]' % v for v in values)


def presets_ttl():
    parts = [PREFIXES]
    for suffix, label, prepared, scale in factory_presets():
        state = ""
        if scale is not None:
            state = """ ;
    state:state [
        <%s#scaleText> %s ;
        <%s#keymapText> ""
    ]""" % (URI, long_quoted(scale), URI)
        parts.append("""
<%s#preset-%s>
    a pset:Preset ;
    lv2:appliesTo <%s> ;
    rdfs:label %s ;
    lv2:port
%s%s .
""" % (URI, suffix, URI, quoted(label), preset_ports(prepared, scale is not None), state))
    return "".join(parts)


def manifest_ttl(binary):
    parts = [PREFIXES, """
<%s>
    a lv2:Plugin, lv2:InstrumentPlugin ;
    lv2:binary <%s> ;
    rdfs:seeAlso <korvane.ttl> .

<%s>
    a ui:X11UI ;
    ui:binary <%s> ;
    rdfs:seeAlso <korvane_ui.ttl> .
""" % (URI, binary, UI_URI, UI_BINARY)]
    for suffix, _, _, _ in factory_presets():
        parts.append("""
<%s#preset-%s>
    a pset:Preset ;
    lv2:appliesTo <%s> ;
    rdfs:seeAlso <presets.ttl> .
""" % (URI, suffix, URI))
    return "".join(parts)


def write(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--programs")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    plugin, notify_index = plugin_ttl(read_program_names(args.programs))
    write(os.path.join(args.output, "korvane.ttl"), plugin)
    write(os.path.join(args.output, "korvane_ui.ttl"), ui_ttl(notify_index))
    write(os.path.join(args.output, "presets.ttl"), presets_ttl())
    write(os.path.join(args.output, "manifest.ttl"), manifest_ttl(args.binary))


if __name__ == "__main__":
    main()
