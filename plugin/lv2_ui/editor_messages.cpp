/*
 * Builds and reads the LV2 atoms that the editor exchanges with the instrument. Urids::map
 * resolves every URI once, and every other function here takes the result. Outgoing patch:Set and
 * patch:Get objects are written header first into a byte vector, then property by property, each
 * padded to 8 bytes, and finish writes the object's size last. Incoming notify messages (sounding
 * keys, pedals and tuning failures) go to the lv2notify readers. parseNamedFile walks a patch:Set
 * itself and checks every size against the buffer before reading.
 */
#include "plugin/lv2_ui/editor_messages.h"

#include <cstring>

#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include "plugin/keyboard/instrument_names.h"

namespace editor {

// Call this once, with the host's map feature, before building or parsing any atom; a URID of 0
// here means the host mapped nothing.
Urids Urids::map(const LV2_URID_Map& map) {
    Urids u;
    u.eventTransfer = map.map(map.handle, LV2_ATOM__eventTransfer);
    u.midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    u.notify = lv2notify::mapUrids(map);
    u.patchSet = map.map(map.handle, LV2_PATCH__Set);
    u.patchGet = map.map(map.handle, LV2_PATCH__Get);
    u.patchProperty = map.map(map.handle, LV2_PATCH__property);
    u.patchValue = map.map(map.handle, LV2_PATCH__value);
    u.path = map.map(map.handle, LV2_ATOM__Path);
    u.urid = map.map(map.handle, LV2_ATOM__URID);
    u.files[static_cast<int>(FileKind::kScale)] = map.map(map.handle, keyboard::kScaleUri);
    u.files[static_cast<int>(FileKind::kKeymap)] = map.map(map.handle, keyboard::kKeymapUri);
    return u;
}

namespace {

// Rounds up to the 8-byte boundary that atom properties start on: 13 gives 16, and 16 stays 16.
std::uint32_t padded(std::uint32_t size) {
    return (size + 7u) & ~7u;
}

// Pads with zero bytes after every piece, so the next property appended always starts aligned.
void append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    bytes.resize(padded(static_cast<std::uint32_t>(bytes.size())), 0);
}

// An object's header; its size is set once the body is whole.
std::vector<std::uint8_t> objectOf(const Urids& urids, LV2_URID otype) {
    // The size is left at 0 here; finish writes it once the body is whole.
    LV2_Atom_Object object{};
    object.atom.type = urids.notify.object;
    object.body.otype = otype;
    std::vector<std::uint8_t> bytes;
    append(bytes, &object, sizeof object);
    return bytes;
}

// The atom's size counts everything after the 8-byte LV2_Atom header, padding included, and it is
// the header's first field, so it sits in the first four bytes.
void finish(std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size() - sizeof(LV2_Atom));
    std::memcpy(bytes.data(), &size, sizeof size);
}

}  // namespace

std::vector<std::uint8_t> patchSetAtom(const Urids& urids, FileKind kind, const std::string& path) {
    std::vector<std::uint8_t> bytes = objectOf(urids, urids.patchSet);
    struct {
        LV2_Atom_Property_Body head;
        LV2_URID parameter;
    } property{{urids.patchProperty, 0, {sizeof(LV2_URID), urids.urid}},
               urids.files[static_cast<int>(kind)]};
    // The 16-byte property head plus the 4-byte URID makes 20 bytes, which append pads to 24.
    append(bytes, &property, sizeof property.head + sizeof property.parameter);
    // The path with its NUL, as atom:Path is written.
    const LV2_Atom_Property_Body value{
        urids.patchValue, 0, {static_cast<std::uint32_t>(path.size() + 1), urids.path}};
    // For "/a.scl" the value atom's size is 7 with the NUL, so this buffer is 16 + 7 = 23 bytes,
    // padded to 24 when appended; the zero fill provides the NUL.
    std::vector<std::uint8_t> valueBytes(sizeof value + path.size() + 1, 0);
    std::memcpy(valueBytes.data(), &value, sizeof value);
    std::memcpy(valueBytes.data() + sizeof value, path.data(), path.size());
    append(bytes, valueBytes.data(), valueBytes.size());
    finish(bytes);
    return bytes;
}

// No properties at all: the body holds only the object's id and otype.
std::vector<std::uint8_t> patchGetAtom(const Urids& urids) {
    std::vector<std::uint8_t> bytes = objectOf(urids, urids.patchGet);
    finish(bytes);
    return bytes;
}

std::optional<lv2notify::TuningFailure> parseTuningFailure(const Urids& urids, std::uint32_t size,
                                                           const void* buffer) {
    lv2notify::TuningFailure failure;
    if (!lv2notify::readFailure(urids.notify, buffer, size, failure)) {
        return std::nullopt;
    }
    return failure;
}

std::optional<NamedFile> parseNamedFile(const Urids& urids, std::uint32_t size,
                                        const void* buffer) {
    // The object header must be whole before any field of it is read.
    if (buffer == nullptr || size < sizeof(LV2_Atom_Object)) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    LV2_Atom_Object object;
    std::memcpy(&object, bytes, sizeof object);
    // The size it declares must fit in what the host gave; size is at least 16 here, so the
    // subtraction cannot wrap.
    if (object.atom.type != urids.notify.object || object.body.otype != urids.patchSet ||
        object.atom.size > size - sizeof(LV2_Atom)) {
        return std::nullopt;
    }
    // 64-bit offsets, so adding a 32-bit value size to a position cannot wrap.
    const std::uint64_t end = sizeof(LV2_Atom) + std::uint64_t{object.atom.size};
    std::uint64_t position = sizeof(LV2_Atom_Object);
    std::optional<FileKind> kind;
    std::optional<std::string> path;
    while (position + sizeof(LV2_Atom_Property_Body) <= end) {
        LV2_Atom_Property_Body property;
        std::memcpy(&property, bytes + position, sizeof property);
        const std::uint64_t valueAt = position + sizeof property;
        // A value that runs past the object's end rejects the whole message.
        if (valueAt + property.value.size > end) {
            return std::nullopt;
        }
        if (property.key == urids.patchProperty) {
            if (property.value.type != urids.urid || property.value.size < sizeof(LV2_URID)) {
                return std::nullopt;
            }
            LV2_URID parameter;
            std::memcpy(&parameter, bytes + valueAt, sizeof parameter);
            for (int k = 0; k < kFileKinds; ++k) {
                // The 0 test keeps an unmapped file parameter from matching; a parameter that
                // names no file leaves kind unset, and the message is then rejected.
                if (parameter != 0 && parameter == urids.files[k]) {
                    kind = static_cast<FileKind>(k);
                }
            }
        } else if (property.key == urids.patchValue) {
            if (property.value.type != urids.path && property.value.type != urids.notify.string) {
                return std::nullopt;
            }
            const char* text = reinterpret_cast<const char*>(bytes + valueAt);
            // strnlen stops at the value's size, so a path written without a NUL ends at its
            // atom's end.
            path = std::string(text, strnlen(text, property.value.size));
        }
        // Steps over the value to the next 8-byte boundary: a value of size 7 moves the position
        // 16 + 8 bytes on.
        position = valueAt + ((std::uint64_t{property.value.size} + 7u) & ~std::uint64_t{7});
    }
    // Both the parameter and the value are needed; when either appears twice, the later one
    // counts.
    if (!kind || !path) {
        return std::nullopt;
    }
    return NamedFile{*kind, std::move(*path)};
}

std::optional<std::bitset<128>> parseSoundingKeys(const Urids& urids, std::uint32_t size,
                                                  const void* buffer) {
    lv2notify::SoundingKeys words{};
    if (!lv2notify::readAtom(urids.notify, buffer, size, words)) {
        return std::nullopt;
    }
    std::bitset<128> keys;
    for (int k = 0; k < 128; ++k) {
        // Keys 0..127 are all read, so keys outside the piano also show as sounding.
        keys[static_cast<std::size_t>(k)] = lv2notify::sounds(words, k);
    }
    return keys;
}

std::optional<lv2notify::Pedals> parsePedals(const Urids& urids, std::uint32_t size,
                                             const void* buffer) {
    lv2notify::Pedals pedals;
    if (!lv2notify::readPedals(urids.notify, buffer, size, pedals)) {
        return std::nullopt;
    }
    return pedals;
}

// The atom's size counts only the three MIDI bytes; midiAtomSize adds the 8-byte header for the
// write.
MidiAtom midiAtom(const Urids& urids, const std::uint8_t message[3]) {
    MidiAtom a{};
    a.atom.size = 3;
    a.atom.type = urids.midiEvent;
    std::memcpy(a.message, message, 3);
    return a;
}

}  // namespace editor
