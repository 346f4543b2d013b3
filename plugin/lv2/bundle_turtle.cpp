/*
 * Builds the bundle's four Turtle texts as strings, and bundleTurtle calls one writer per file.
 * pluginTurtle walks every port index and asks lv2ports::controlOfPort whether the port carries a
 * control. If it does, the port is described from the controls table; if not, from a fixed text
 * chosen by index. presetsTurtle and manifestTurtle both call factoryPresets, so their lists of
 * preset URIs match. All URIs are built from the ones in instrument_names.h.
 */
#include "plugin/lv2/bundle_turtle.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "plugin/controls/control_table.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/port_values.h"

namespace lv2bundle {
namespace {

using controls::Control;
using controls::ControlInfo;
using controls::Kind;

// Held as std::string so the URIs can be joined with +.
const std::string kUri = keyboard::kPluginUri;
const std::string kUiUri = keyboard::kUiUri;
// The editor's binary name, written into manifest.ttl; the plug-in binary's name comes from the
// caller instead.
constexpr const char* kUiBinary = "korvane_ui.so";

// All four files begin with these prefixes, including ones a given file does not use.
constexpr const char* kPrefixes = R"(@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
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
)";

// The tuning parameters, each a file set with patch:Set; the state keeps the
// file's contents under the same URI with "Text" appended.
struct Parameter {
    const char* uri;
    const char* label;
    const char* comment;
};
// The order here sets the order of the parameter descriptions and of the patch:writable list.
const Parameter kParameters[] = {
    {keyboard::kScaleUri, "Scale", "A Scala scale (.scl): the pitches of one period"},
    {keyboard::kKeymapUri, "Keyboard map",
     "A Scala keyboard map (.kbm): which scale degree each key plays"},
};

// Only backslash and double quote are escaped; every other character is copied as it is.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// A Turtle string on one line; a program's name may hold any character but
// a line break.
std::string quoted(std::string_view text) {
    return '"' + escaped(text) + '"';
}

// A Turtle string of several lines.
std::string longQuoted(std::string_view text) {
    // Triple quotes let the line breaks of a scale file sit inside one literal.
    return "\"\"\"" + escaped(text) + "\"\"\"";
}

// A range's bound or default as the port states it: whole numbers for the
// whole-number controls.
std::string portNumber(const ControlInfo& control, float value) {
    // For whole-number controls the cast truncates toward zero, so 4.0 is written 4; continuous
    // values go through decimalText.
    return control.kind == Kind::kContinuous ? controls::decimalText(value)
                                             : std::to_string(static_cast<int>(value));
}

int octave(int key) {
    // Octaves follow the note names' convention: key 60 is 60 / 12 - 1 = 4, and keys 0..11 are
    // octave -1.
    return key / keyboard::kNotesPerOctave - 1;
}

std::string octaveSymbol(int key) {
    // An LV2 symbol allows no minus sign, so octave -1 is spelled octave_m1; key 60 gives
    // octave_4.
    return octave(key) < 0 ? "octave_m1" : "octave_" + std::to_string(octave(key));
}

const char* unitTerm(controls::Unit unit) {
    switch (unit) {
        case controls::Unit::kDecibel:
            return "units:db";
        case controls::Unit::kSemitone:
            return "units:semitone12TET";
        case controls::Unit::kHertz:
            return "units:hz";
        case controls::Unit::kNone:
            break;
    }
    // Controls with no unit return nullptr, and controlPort then writes no units:unit property.
    return nullptr;
}

std::string scalePoint(const std::string& label, int value) {
    // Starts with its separator, so it can be appended directly after the previous property.
    return " ;\n        lv2:scalePoint [ rdfs:label " + quoted(label) + " ; rdf:value " +
           std::to_string(value) + " ]";
}

std::string controlPort(std::uint32_t index, controls::ControlRef ref,
                        const std::vector<std::string>& programNames) {
    // maximum may be narrowed below for the program port; the minimum and default come straight
    // from the table.
    const ControlInfo& control = controls::info(ref.control);
    float maximum = control.maximum;
    std::vector<std::string> names;
    // Treatment and sound set take their names from fixed tables; each scale point's value is its
    // index in names.
    if (ref.control == Control::kTreatment) {
        names.assign(std::begin(keyboard::kTreatmentNamesEnglish),
                     std::end(keyboard::kTreatmentNamesEnglish));
    } else if (ref.control == Control::kSoundSet) {
        names.assign(std::begin(controls::kSoundSetNamesEnglish),
                     std::end(controls::kSoundSetNamesEnglish));
    } else if (ref.control == Control::kProgram && !programNames.empty()) {
        // Only the set's programs: a host offers no number that has no program.
        const std::size_t count =
            std::min(programNames.size(), static_cast<std::size_t>(control.maximum) + 1);
        names.assign(programNames.begin(), programNames.begin() + static_cast<long>(count));
        // With 3 names and a table maximum of 127, count is min(3, 128) = 3, and the port's
        // maximum becomes 2.
        maximum = static_cast<float>(count - 1);
    }

    std::vector<std::string> properties;
    // An enumeration with no names is marked as a plain integer only, because lv2:enumeration
    // restricts a port to its scale points.
    if (control.kind == Kind::kInteger || (control.kind == Kind::kEnumeration && names.empty())) {
        properties.push_back("lv2:portProperty lv2:integer");
    } else if (control.kind == Kind::kEnumeration) {
        properties.push_back("lv2:portProperty lv2:integer, lv2:enumeration");
    }
    if (const char* unit = unitTerm(control.unit); unit != nullptr) {
        properties.push_back(std::string("units:unit ") + unit);
    }
    std::string extra;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // The first property follows the maximum's trailing space with "; " and later ones with "
        // ; ", giving for example lv2:maximum 4 ; lv2:portProperty ...
        extra += (i == 0 ? "; " : " ; ") + properties[i];
    }
    if (control.group == controls::Group::kKey) {
        // Per-key ports join the group of their key's octave, one of the groups that pluginTurtle
        // declares.
        extra += " ;\n        pg:group <" + kUri + "#" + octaveSymbol(ref.key) + ">";
    }
    for (std::size_t value = 0; value < names.size(); ++value) {
        extra += scalePoint(names[value], static_cast<int>(value));
    }

    // The default is the table's fallback, written through portNumber just like the bounds.
    return "    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " +
           std::to_string(index) + " ;\n        lv2:symbol \"" +
           controls::symbol(ref.control, ref.key) + "\" ;\n        lv2:name " +
           quoted(controls::name(ref.control, ref.key, keyboard::Language::kEnglish)) +
           " ;\n        lv2:default " + portNumber(control, control.fallback) +
           " ;\n        lv2:minimum " + portNumber(control, control.minimum) +
           " ;\n        lv2:maximum " + portNumber(control, maximum) + " " + extra + "\n    ]";
}

// The ports that carry no control value, by their index.
std::string otherPort(std::uint32_t index) {
    // Describes the ports that controlOfPort does not map, chosen by their fixed index constants.
    switch (index) {
        case lv2ports::kMidiIn:
            // lv2:designation lv2:control marks this port as the plug-in's main control input.
            return R"(    [
        a lv2:InputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports midi:MidiEvent ;
        lv2:designation lv2:control ;
        lv2:index 0 ;
        lv2:symbol "midi_in" ;
        lv2:name "MIDI in"
    ])";
        case lv2ports::kOutLeft:
        case lv2ports::kOutRight:
            // One text serves both outputs; only the symbol and name are chosen by index.
            return "    [\n        a lv2:OutputPort, lv2:AudioPort ;\n        lv2:index " +
                   std::to_string(index) + " ;\n        lv2:symbol \"" +
                   (index == lv2ports::kOutLeft ? "out_left\" ;\n        lv2:name \"Left\""
                                                : "out_right\" ;\n        lv2:name \"Right\"") +
                   "\n    ]";
        case lv2ports::kNotify:
            // The keys that sound, for the editor; its messages are described
            // in plugin/lv2/notify_message.h.
            return "    [\n        a lv2:OutputPort, atom:AtomPort ;\n"
                   "        atom:bufferType atom:Sequence ;\n"
                   "        atom:supports atom:Object ;\n        lv2:index " +
                   std::to_string(index) +
                   " ;\n        lv2:symbol \"notify\" ;\n        lv2:name \"Sounding keys\"\n    ]";
        case lv2ports::kControl:
            // The tuning files, through patch messages.
            return "    [\n        a lv2:InputPort, atom:AtomPort ;\n"
                   "        atom:bufferType atom:Sequence ;\n"
                   "        atom:supports patch:Message ;\n        lv2:index " +
                   std::to_string(index) +
                   " ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\"\n    ]";
        case lv2ports::kPatchOut:
            // patch_out also carries lv2:designation lv2:control, marking it as the main control
            // output.
            return "    [\n        a lv2:OutputPort, atom:AtomPort ;\n"
                   "        atom:bufferType atom:Sequence ;\n"
                   "        atom:supports patch:Message ;\n"
                   "        lv2:designation lv2:control ;\n        lv2:index " +
                   std::to_string(index) +
                   " ;\n        lv2:symbol \"patch_out\" ;\n        lv2:name \"Tuning files\"\n    "
                   "]";
        default:
            return {};
    }
}

// programNames reaches only controlPort, which uses it for the program port.
std::string pluginTurtle(const std::vector<std::string>& programNames) {
    std::string ports;
    // Ports are written in index order, so lv2:index and their place in the list agree.
    for (std::uint32_t index = 0; index < lv2ports::kPortCount; ++index) {
        const std::optional<controls::ControlRef> control = lv2ports::controlOfPort(index);
        // A comma separates the ports, with none before the first.
        ports += index == 0 ? "" : " ,\n";
        ports += control ? controlPort(index, *control, programNames) : otherPort(index);
    }

    std::string parameters;
    for (const Parameter& parameter : kParameters) {
        // Each tuning parameter is declared as an lv2:Parameter whose value is a path.
        parameters += std::string("<") + parameter.uri +
                      ">\n    a lv2:Parameter ;\n    rdfs:label " + quoted(parameter.label) +
                      " ;\n    rdfs:comment " + quoted(parameter.comment) +
                      " ;\n    rdfs:range atom:Path .\n\n";
    }
    // The files' contents as the state keeps them (presets.ttl writes them too).
    for (const Parameter& parameter : kParameters) {
        // The parameter URI plus "Text" equals kScaleTextUri or kKeymapTextUri and names a string
        // property holding the file's whole text.
        parameters += std::string("<") + parameter.uri +
                      "Text>\n    a rdf:Property ;\n    rdfs:label " +
                      quoted(std::string(parameter.label) + " contents") +
                      " ;\n    rdfs:comment \"The whole text of the file, or nothing for none.\" ;"
                      "\n    rdfs:range atom:String .\n\n";
    }

    std::string groups;
    // One group per 12 keys starting at key 0, so key 12's group is octave_0 and key 0's is
    // octave_m1.
    for (int key = 0; key < controls::kKeyCount; key += keyboard::kNotesPerOctave) {
        const std::string symbol = octaveSymbol(key);
        const std::string name = "Octave " + std::to_string(octave(key));
        groups += (key == 0 ? "<" : "\n<") + kUri + "#" + symbol +
                  ">\n    a pg:Group ;\n    lv2:symbol \"" + symbol + "\" ;\n    lv2:name \"" +
                  name + "\" ;\n    rdfs:label \"" + name + "\" .\n";
    }

    std::string writable;
    for (const Parameter& parameter : kParameters) {
        // Joins the parameter URIs with commas: the scale's first, then the keymap's.
        writable += (writable.empty() ? "<" : ", <") + std::string(parameter.uri) + ">";
    }
    // The MIDNAM extension's terms, declared here for validators that do not
    // know its vocabulary.
    return kPrefixes + std::string(R"(
midnam:interface a lv2:ExtensionData .
midnam:update a lv2:Feature .

<)") + kUri +
           R"(>
    a lv2:InstrumentPlugin ;
    doap:name "Korvane" ;
    rdfs:comment "A prepared piano: every key can be treated with a screw, a bolt, rubber or played backwards, at a strength from 1.0 to 5.0. It plays with the sustain, sostenuto and soft pedals." ;
    lv2:requiredFeature urid:map, work:schedule ;
    lv2:optionalFeature log:log, lv2:hardRTCapable, midnam:update, state:threadSafeRestore ;
    lv2:extensionData work:interface, midnam:interface, state:interface ;
    patch:writable )" +
           writable + " ;\n    ui:ui <" + kUiUri + "> ;\n    lv2:port\n" + ports + " .\n\n" +
           parameters + groups;
}

// The editor: an X11 window inside the host's, driven by the host's idle
// calls, talking to the plug-in through ports alone (no instance or data
// access), so that a host may run it in a process of its own.
std::string uiTurtle() {
    // The sounding keys, and the tuning files it names from the patch:Set
    // messages on patch_out.
    std::string notifications =
        "[\n        ui:plugin <" + kUri +
        "> ;\n        lv2:symbol \"notify\" ;\n        ui:portIndex " +
        std::to_string(lv2ports::kNotify) +
        " ;\n        ui:protocol atom:eventTransfer ;\n"
        "        ui:notifyType atom:Object\n    ] , [\n        ui:plugin <" +
        kUri + "> ;\n        lv2:symbol \"patch_out\" ;\n        ui:portIndex " +
        std::to_string(lv2ports::kPatchOut) +
        " ;\n        ui:protocol atom:eventTransfer ;\n"
        "        ui:notifyType patch:Set\n    ]";
    // Every control it shows, so that automation and the host's own controls
    // reach it in hosts that send only what a UI asks for.
    for (std::uint32_t index = 0; index < lv2ports::kPortCount; ++index) {
        // Each control port is subscribed with the float protocol, identified by its symbol alone.
        if (const auto control = lv2ports::controlOfPort(index)) {
            notifications += " , [\n        ui:plugin <" + kUri + "> ;\n        lv2:symbol \"" +
                             controls::symbol(control->control, control->key) +
                             "\" ;\n        ui:protocol ui:floatProtocol\n    ]";
        }
    }
    // ui:portNotification takes the whole list built above as one comma-separated object list.
    return kPrefixes + std::string("\n<") + kUiUri + R"(>
    a ui:X11UI ;
    lv2:requiredFeature ui:parent, urid:map ;
    lv2:optionalFeature ui:resize, ui:idleInterface, ui:requestValue ;
    lv2:extensionData ui:idleInterface, ui:showInterface ;
    ui:portNotification )" +
           notifications + " .\n";
}

// A Scala scale of `steps` equal steps to the octave.
std::string equalStepsScale(int steps) {
    // The count appears three times: in the name comment line, in the description, and as the
    // Scala count of pitches.
    const std::string count = std::to_string(steps);
    std::string text = "! " + count + " equal steps.scl\n!\n" + count +
                       " equal steps to the octave\n " + count + "\n!\n";
    // Only steps - 1 cent values are written here, and 2/1 closes the list as the last pitch; for
    // 19 steps, k = 1 gives 1200 / 19 = 63.157895.
    for (int k = 1; k < steps; ++k) {
        char cents[32];
        // A 32-byte buffer holds any value below 1200 with six decimals.
        std::snprintf(cents, sizeof cents, " %.6f\n", 1200.0 * k / steps);
        text += cents;
    }
    return text + " 2/1\n";
}

// One key's treatment number and strength, as written into that key's two ports.
struct Preparation {
    int treatment;
    float strength;
};

struct Preset {
    const char* suffix;
    const char* label;
    // Keys absent from this map get the controls' fallback treatment and strength in presetPorts.
    std::map<int, Preparation> keys;
    std::optional<std::string> scale;  // none: the preset keeps the tuning in use
};

// Every key from first to last inclusive gets the same preparation, so prepared(96, 108, ...)
// covers 13 keys.
std::map<int, Preparation> prepared(int first, int last, Preparation preparation) {
    std::map<int, Preparation> keys;
    for (int key = first; key <= last; ++key) {
        keys[key] = preparation;
    }
    return keys;
}

std::vector<Preset> factoryPresets() {
    std::map<int, Preparation> gamut;
    // Covers keys 48 to 84. Key 49 is C#, so it gets rubber at 1.5; key 48 is even and gets a
    // screw at 1.5; key 53 is an odd F and gets a bolt at 3.0.
    for (int key = 48; key < 85; ++key) {
        // Screws and bolts alternate on the white keys of the middle, rubber on the black.
        const std::string_view note = keyboard::kNoteNames[key % keyboard::kNotesPerOctave];
        if (note.back() == '#') {
            gamut[key] = {3, 1.5f};
        } else if (key % 2 == 0) {
            gamut[key] = {1, 1.5f};
        } else {
            gamut[key] = {2, 3.0f};
        }
    }
    // This order becomes the order in presets.ttl and manifest.ttl; only the last preset carries a
    // scale.
    return {
        {"clean", "Clean", {}, std::nullopt},
        {"bolted-treble", "Bolted treble", prepared(72, 108, {2, 2.5f}), std::nullopt},
        {"rubber-bass", "Rubber bass", prepared(21, 47, {3, 2.0f}), std::nullopt},
        {"prepared-gamut", "Prepared gamut", gamut, std::nullopt},
        {"reversed-top", "Reversed top", prepared(96, 108, {4, 2.0f}), std::nullopt},
        {"gamut-19", "Prepared gamut in 19 equal steps", gamut, equalStepsScale(19)},
    };
}

std::string presetPorts(const Preset& preset) {
    std::vector<std::pair<std::string, std::string>> values;
    // Appends a control's symbol, with its table fallback as the value.
    const auto fallback = [&](Control control) {
        values.emplace_back(controls::symbol(control),
                            controls::decimalText(controls::info(control).fallback));
    };
    fallback(Control::kVolume);
    fallback(Control::kBendRange);
    fallback(Control::kProgram);
    // Reference pitch and stretch are listed only alongside a scale; the other presets name no
    // tuning port.
    if (preset.scale) {
        fallback(Control::kReferencePitch);
        fallback(Control::kStretch);
    }
    const Preparation plain{static_cast<int>(controls::info(Control::kTreatment).fallback),
                            controls::info(Control::kStrength).fallback};
    // Every key gets both of its ports, so even Clean sets all keys back to their fallbacks.
    for (int key = 0; key < controls::kKeyCount; ++key) {
        const auto found = preset.keys.find(key);
        const Preparation preparation = found == preset.keys.end() ? plain : found->second;
        values.emplace_back(controls::symbol(Control::kTreatment, key),
                            controls::decimalText(static_cast<float>(preparation.treatment)));
        values.emplace_back(controls::symbol(Control::kStrength, key),
                            controls::decimalText(preparation.strength));
    }
    std::string text;
    for (const auto& [symbol, value] : values) {
        // The entries are joined with commas into one lv2:port object list.
        text += (text.empty() ? "" : " ,\n") + std::string("        [ lv2:symbol \"") + symbol +
                "\" ; pset:value " + value + " ]";
    }
    return text;
}

std::string presetsTurtle() {
    std::string text = kPrefixes;
    for (const Preset& preset : factoryPresets()) {
        std::string state;
        if (preset.scale) {
            // A preset with a scale stores the scale's text under the scale-text key, plus an
            // empty keymap text, which is the state's form for no file.
            state = std::string(" ;\n    state:state [\n        <") + keyboard::kScaleTextUri +
                    "> " + longQuoted(*preset.scale) + " ;\n        <" + keyboard::kKeymapTextUri +
                    "> \"\"\n    ]";
        }
        // A preset's URI is the plug-in URI plus #preset- and its suffix; manifestTurtle builds
        // the same URIs.
        text += "\n<" + kUri + "#preset-" + preset.suffix + ">\n    a pset:Preset ;\n" +
                "    lv2:appliesTo <" + kUri + "> ;\n    rdfs:label " + quoted(preset.label) +
                " ;\n    lv2:port\n" + presetPorts(preset) + state + " .\n";
    }
    return text;
}

std::string manifestTurtle(const std::string& binary) {
    // binary goes between angle brackets, as a URI relative to the bundle.
    std::string text = kPrefixes + std::string("\n<") + kUri +
                       ">\n    a lv2:Plugin, lv2:InstrumentPlugin ;\n    lv2:binary <" + binary +
                       "> ;\n    rdfs:seeAlso <korvane.ttl> .\n\n<" + kUiUri +
                       ">\n    a ui:X11UI ;\n    ui:binary <" + kUiBinary +
                       "> ;\n    rdfs:seeAlso <korvane_ui.ttl> .\n";
    // Each preset is listed with presets.ttl as the file holding its description.
    for (const Preset& preset : factoryPresets()) {
        text += "\n<" + kUri + "#preset-" + preset.suffix + ">\n    a pset:Preset ;\n" +
                "    lv2:appliesTo <" + kUri + "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
    return text;
}

}  // namespace

BundleTurtle bundleTurtle(const std::string& binary, const std::vector<std::string>& programNames) {
    // The values follow the order of BundleTurtle's fields: manifest, plugin, ui, presets.
    return {manifestTurtle(binary), pluginTurtle(programNames), uiTurtle(), presetsTurtle()};
}

}  // namespace lv2bundle
