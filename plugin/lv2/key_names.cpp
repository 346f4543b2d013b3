// Key names and the MIDNAM document that carries them.
#include "plugin/lv2/key_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "plugin/keyboard/instrument_names.h"

namespace keynames {
namespace {

using keyboard::kNoteNames;
using keyboard::kNotesPerOctave;
// As the treatment ports label them.
constexpr const auto& kTreatmentNames = keyboard::kTreatmentNamesEnglish;
// Every MIDI channel, 1 to 16, is assigned the same name set and listed as available, so a host
// shows the key names whichever channel a track sends on.
constexpr int kChannels = 16;
// Both the channel assignments and the ChannelNameSet element take their name from this constant,
// so they always match.
constexpr const char* kNameSet = "Keys";

// Escapes the four characters that could end a double-quoted attribute or open markup. Attributes
// here are always written in double quotes, so the apostrophe passes through unchanged.
void appendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
}

}  // namespace

// The method's index goes in the low 8 bits and the strength, in tenths, in the bits above. For
// example, method index 3 at strength 2.96 gives lround(29.6) = 30, and 3 | 30 << 8 = 7683. kNone,
// or an index the name table lacks, packs to 0, so the key reads as plain.
std::uint32_t packTreatment(PreparationMethod method, float strength) {
    const auto index = static_cast<std::uint32_t>(method);
    if (method == PreparationMethod::kNone || index >= std::size(kTreatmentNames)) {
        return 0;
    }
    // A NaN or infinite strength packs as 0.0. A negative strength clamps to 0, and anything above
    // 999.9 clamps to 9999 tenths, which stays clear of the method's byte.
    const long tenths = std::isfinite(strength) ? std::lround(strength * 10.0f) : 0;
    return index | static_cast<std::uint32_t>(std::clamp(tenths, 0L, 9999L)) << 8;
}

std::string keyName(int key, std::uint32_t packedTreatment) {
    // Only the low 7 bits are kept, so 200 names as key 72. The octave is key / 12 − 1: key 60
    // gives "C4", and key 0 gives "C-1".
    key &= 0x7F;
    std::string name =
        kNoteNames[key % kNotesPerOctave] + std::to_string(key / kNotesPerOctave - 1);
    const std::uint32_t method = packedTreatment & 0xFF;
    // A zero or unknown method leaves the bare note name. A packed 7683 appends the name at index
    // 3 and " 3.0".
    if (method != 0 && method < std::size(kTreatmentNames)) {
        const std::uint32_t tenths = packedTreatment >> 8;
        char strength[16];
        // Sixteen bytes hold the widest strength, " 999.9", with room to spare.
        std::snprintf(strength, sizeof strength, " %u.%u", tenths / 10, tenths % 10);
        name += ' ';
        name += kTreatmentNames[method];
        name += strength;
    }
    return name;
}

std::string midnamDocument(const std::string& model,
                           const std::array<std::uint32_t, kKeyCount>& packedTreatments) {
    std::string xml;
    // The reserve covers 128 note lines plus 32 channel lines in one allocation for a typical
    // model name.
    xml.reserve(16384);
    xml +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE MIDINameDocument PUBLIC \"-//MIDI Manufacturers Association//DTD "
        "MIDINameDocument 1.0//EN\" \"http://www.midi.org/dtds/MIDINameDocument10.dtd\">\n"
        "<MIDINameDocument>\n"
        "  <Author>Korvane</Author>\n"
        "  <MasterDeviceNames>\n"
        "    <Manufacturer>Korvane</Manufacturer>\n"
        "    <Model>";
    appendEscaped(xml, model);
    xml +=
        "</Model>\n"
        "    <CustomDeviceMode Name=\"Default\">\n"
        "      <ChannelNameSetAssignments>\n";
    for (int channel = 1; channel <= kChannels; ++channel) {
        xml += "        <ChannelNameSetAssign Channel=\"" + std::to_string(channel) +
               "\" NameSet=\"" + kNameSet + "\"/>\n";
    }
    xml +=
        "      </ChannelNameSetAssignments>\n"
        "    </CustomDeviceMode>\n"
        "    <ChannelNameSet Name=\"" +
        std::string(kNameSet) +
        "\">\n"
        "      <AvailableForChannels>\n";
    for (int channel = 1; channel <= kChannels; ++channel) {
        xml += "        <AvailableChannel Channel=\"" + std::to_string(channel) +
               "\" Available=\"true\"/>\n";
    }
    // One patch: the instrument takes no program changes from MIDI, but a
    // channel name set must hold a bank, and hosts look for the note names there.
    xml +=
        "      </AvailableForChannels>\n"
        "      <UsesNoteNameList Name=\"Keys\"/>\n"
        "      <PatchBank Name=\"Korvane\">\n"
        "        <PatchNameList>\n"
        "          <Patch Number=\"0\" Name=\"Prepared piano\" ProgramChange=\"0\">\n"
        "            <UsesNoteNameList Name=\"Keys\"/>\n"
        "          </Patch>\n"
        "        </PatchNameList>\n"
        "      </PatchBank>\n"
        "    </ChannelNameSet>\n"
        "    <NoteNameList Name=\"Keys\">\n";
    for (int key = 0; key < kKeyCount; ++key) {
        xml += "      <Note Number=\"" + std::to_string(key) + "\" Name=\"";
        // Both the model and the treatment names pass through escaping, so any markup characters
        // in them cannot break the document.
        appendEscaped(xml, keyName(key, packedTreatments[static_cast<std::size_t>(key)]));
        xml += "\"/>\n";
    }
    xml +=
        "    </NoteNameList>\n"
        "  </MasterDeviceNames>\n"
        "</MIDINameDocument>\n";
    return xml;
}

}  // namespace keynames
