#!/usr/bin/env python3
"""Writes the Turtle files of the korvane.lv2 bundle.

manifest.ttl names the plug-in, its binary and the factory presets;
korvane.ttl describes its ports; presets.ttl holds the factory presets.
The port list is generated so that every key's pair of ports follows one
pattern: their symbols are stored in sessions and presets and never change.
Ports added later follow the keys' ports, in the order they were added.

Usage: make_bundle_ttl.py --output DIR --binary NAME [--programs programs.txt]
"""

import argparse
import os

URI = "urn:korvane:lv2:piano"
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
TREATMENTS = ["none", "screw", "bolt", "rubber", "reverse"]
PROGRAM_COUNT = 129
KEY_COUNT = 128
POLYPHONY = (16, 64, 128)  # minimum, default, maximum

PREFIXES = """@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix log: <http://lv2plug.in/ns/ext/log#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
@prefix midnam: <http://ardour.org/lv2/midnam#> .
@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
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


def plugin_ttl(binary_programs):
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
    index = 6 + 2 * KEY_COUNT
    ports.append(control_port(index, "polyphony", "Polyphony", str(POLYPHONY[1]),
                              str(POLYPHONY[0]), str(POLYPHONY[2]),
                              "; lv2:portProperty lv2:integer"))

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
    rdfs:label "Octave %d" .
""" % (URI, symbol, symbol, key // 12 - 1))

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
    lv2:optionalFeature log:log, lv2:hardRTCapable, midnam:update ;
    lv2:extensionData work:interface, midnam:interface ;
    lv2:port
%s .

%s""" % (URI, " ,\n".join(ports), "\n".join(groups))


# Factory presets: (uri suffix, label, {key: (treatment, strength)}).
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
        ("clean", "Clean", {}),
        ("bolted-treble", "Bolted treble", bolted),
        ("rubber-bass", "Rubber bass", rubber),
        ("prepared-gamut", "Prepared gamut", gamut),
        ("reversed-top", "Reversed top", backwards),
    ]


def preset_ports(prepared):
    values = [("volume", "0.0"), ("bend_range", "2.0"), ("program", "0.0")]
    for key in range(KEY_COUNT):
        treatment, strength = prepared.get(key, (0, 2.0))
        values.append(("key_%03d_treatment" % key, "%.1f" % treatment))
        values.append(("key_%03d_strength" % key, repr(float(strength))))
    return " ,\n".join('        [ lv2:symbol "%s" ; pset:value %s ]' % v for v in values)


def presets_ttl():
    parts = [PREFIXES]
    for suffix, label, prepared in factory_presets():
        parts.append("""
<%s#preset-%s>
    a pset:Preset ;
    lv2:appliesTo <%s> ;
    rdfs:label %s ;
    lv2:port
%s .
""" % (URI, suffix, URI, quoted(label), preset_ports(prepared)))
    return "".join(parts)


def manifest_ttl(binary):
    parts = [PREFIXES, """
<%s>
    a lv2:Plugin, lv2:InstrumentPlugin ;
    lv2:binary <%s> ;
    rdfs:seeAlso <korvane.ttl> .
""" % (URI, binary)]
    for suffix, _, _ in factory_presets():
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
    write(os.path.join(args.output, "korvane.ttl"),
          plugin_ttl(read_program_names(args.programs)))
    write(os.path.join(args.output, "presets.ttl"), presets_ttl())
    write(os.path.join(args.output, "manifest.ttl"), manifest_ttl(args.binary))


if __name__ == "__main__":
    main()
