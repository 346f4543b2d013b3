// The message on the instrument's notify port: which keys sound. The
// instrument writes one whenever that set changes, and the editor lights its
// keys from it. The layout is fixed, as both sides depend on it: an atom:Object
// (id 0) of type kSoundingKeysUri with one property, kKeysUri, whose value is
// an atom:Vector of two atom:Long. Bit k of the first is key k (0..63), bit k
// of the second key 64 + k; a set bit means at least one voice of that key
// sounds, held or releasing.
//
// Header-only and free of the instrument's core, so that the editor includes
// it without linking anything. Thread: any, for every function; none allocates.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/keyboard/instrument_names.h"

namespace lv2notify {

constexpr const char* kSoundingKeysUri = keyboard::kSoundingKeysUri;
constexpr const char* kKeysUri = keyboard::kKeysUri;

// Bit k of word k / 64 is key k.
using SoundingKeys = std::array<std::uint64_t, 2>;

inline bool sounds(const SoundingKeys& keys, int key) {
    return key >= 0 && key < 128 &&
           ((keys[static_cast<std::size_t>(key >> 6)] >> (key & 63)) & 1u) != 0;
}

// The words the message is made of, mapped once by each side.
struct Urids {
    LV2_URID object = 0;
    LV2_URID vector = 0;
    LV2_URID longType = 0;
    LV2_URID soundingKeys = 0;
    LV2_URID keys = 0;
};

inline Urids mapUrids(const LV2_URID_Map& map) {
    Urids urids;
    urids.object = map.map(map.handle, LV2_ATOM__Object);
    urids.vector = map.map(map.handle, LV2_ATOM__Vector);
    urids.longType = map.map(map.handle, LV2_ATOM__Long);
    urids.soundingKeys = map.map(map.handle, kSoundingKeysUri);
    urids.keys = map.map(map.handle, kKeysUri);
    return urids;
}

// The whole atom, header included, exactly as it lies in an event.
struct SoundingKeysAtom {
    LV2_Atom_Object object;
    LV2_Atom_Property_Body property;
    LV2_Atom_Vector_Body vector;
    std::int64_t words[2];
};
static_assert(sizeof(SoundingKeysAtom) == 56 && offsetof(SoundingKeysAtom, words) == 40,
              "the message's layout has no padding");

inline SoundingKeysAtom makeAtom(const Urids& urids, const SoundingKeys& keys) {
    SoundingKeysAtom atom{};
    atom.object.atom.size = sizeof(SoundingKeysAtom) - sizeof(LV2_Atom);
    atom.object.atom.type = urids.object;
    atom.object.body.id = 0;
    atom.object.body.otype = urids.soundingKeys;
    atom.property.key = urids.keys;
    atom.property.context = 0;
    atom.property.value.size =
        sizeof(LV2_Atom_Vector_Body) + static_cast<std::uint32_t>(sizeof atom.words);
    atom.property.value.type = urids.vector;
    atom.vector.child_size = sizeof(std::int64_t);
    atom.vector.child_type = urids.longType;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        atom.words[i] = static_cast<std::int64_t>(keys[i]);
    }
    return atom;
}

// The keys that `size` bytes at `data` (an atom, header included, as
// port_event hands it over) carry. False, with `keys` untouched, for anything
// but a whole message of this kind: another type, a short or overlong size
// field, another property or vector type. Any other properties are skipped.
inline bool readAtom(const Urids& urids, const void* data, std::uint32_t size, SoundingKeys& keys) {
    if (data == nullptr || size < sizeof(LV2_Atom_Object)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    LV2_Atom_Object object;
    std::memcpy(&object, bytes, sizeof object);
    if (object.atom.type != urids.object || object.body.otype != urids.soundingKeys ||
        object.atom.size > size - sizeof(LV2_Atom)) {
        return false;
    }
    // 64-bit positions: no size field, however large, can wrap them.
    const std::uint64_t end = sizeof(LV2_Atom) + std::uint64_t{object.atom.size};
    std::uint64_t position = sizeof(LV2_Atom_Object);
    while (position + sizeof(LV2_Atom_Property_Body) <= end) {
        LV2_Atom_Property_Body property;
        std::memcpy(&property, bytes + position, sizeof property);
        const std::uint64_t valueAt = position + sizeof property;
        if (valueAt + property.value.size > end) {
            return false;
        }
        if (property.key == urids.keys) {
            LV2_Atom_Vector_Body vector;
            if (property.value.type != urids.vector ||
                property.value.size != sizeof vector + 2 * sizeof(std::int64_t)) {
                return false;
            }
            std::memcpy(&vector, bytes + valueAt, sizeof vector);
            if (vector.child_type != urids.longType || vector.child_size != sizeof(std::int64_t)) {
                return false;
            }
            std::memcpy(keys.data(), bytes + valueAt + sizeof vector, 2 * sizeof(std::int64_t));
            return true;
        }
        position = valueAt + ((std::uint64_t{property.value.size} + 7u) & ~std::uint64_t{7});
    }
    return false;
}

}  // namespace lv2notify
