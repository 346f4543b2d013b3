#include "plugin/lv2_ui/editor_messages.h"

#include <cstring>

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include "plugin/lv2_ui/editor_ports.h"

namespace editor {

Urids Urids::map(const LV2_URID_Map& map) {
    Urids u;
    u.eventTransfer = map.map(map.handle, LV2_ATOM__eventTransfer);
    u.midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    u.object = map.map(map.handle, LV2_ATOM__Object);
    u.blank = map.map(map.handle, LV2_ATOM__Blank);
    u.vector = map.map(map.handle, LV2_ATOM__Vector);
    u.longType = map.map(map.handle, LV2_ATOM__Long);
    u.soundingKeys = map.map(map.handle, kSoundingKeysUri);
    u.keys = map.map(map.handle, kKeysUri);
    return u;
}

std::optional<std::bitset<128>> parseSoundingKeys(const Urids& urids, std::uint32_t size,
                                                  const void* buffer) {
    if (buffer == nullptr || size < sizeof(LV2_Atom_Object)) {
        return std::nullopt;
    }
    LV2_Atom_Object object;
    std::memcpy(&object, buffer, sizeof object);
    if ((object.atom.type != urids.object && object.atom.type != urids.blank) ||
        object.atom.size < sizeof(LV2_Atom_Object_Body) ||
        object.atom.size > size - sizeof(LV2_Atom) || object.body.otype != urids.soundingKeys) {
        return std::nullopt;
    }
    // The properties, walked by hand so that no size is trusted beyond the buffer.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::uint32_t end = sizeof(LV2_Atom) + object.atom.size;
    std::uint32_t at = sizeof(LV2_Atom_Object);
    while (at + sizeof(LV2_Atom_Property_Body) <= end) {
        LV2_Atom_Property_Body property;
        std::memcpy(&property, bytes + at, sizeof property);
        const std::uint32_t valueStart = at + sizeof(LV2_Atom_Property_Body);
        if (property.value.size > end - valueStart) {
            return std::nullopt;
        }
        if (property.key == urids.keys) {
            LV2_Atom_Vector_Body vector;
            if (property.value.type != urids.vector ||
                property.value.size != sizeof vector + 2 * sizeof(std::int64_t)) {
                return std::nullopt;
            }
            std::memcpy(&vector, bytes + valueStart, sizeof vector);
            if (vector.child_type != urids.longType || vector.child_size != sizeof(std::int64_t)) {
                return std::nullopt;
            }
            std::uint64_t words[2];
            std::memcpy(words, bytes + valueStart + sizeof vector, sizeof words);
            std::bitset<128> keys;
            for (int k = 0; k < 64; ++k) {
                keys[k] = (words[0] >> k) & 1u;
                keys[64 + k] = (words[1] >> k) & 1u;
            }
            return keys;
        }
        at = valueStart + lv2_atom_pad_size(property.value.size);
    }
    return std::nullopt;
}

MidiAtom midiAtom(const Urids& urids, const std::uint8_t message[3]) {
    MidiAtom a{};
    a.atom.size = 3;
    a.atom.type = urids.midiEvent;
    std::memcpy(a.message, message, 3);
    return a;
}

}  // namespace editor
