// The message on the instrument's notify port: which keys sound, and where
// the pedals are. The instrument writes one whenever either changes, and the
// editor lights its keys from it. The layout is fixed, as both sides depend on
// it: an atom:Object (id 0) of type kSoundingKeysUri with two properties.
// kKeysUri's value is an atom:Vector of two atom:Long: bit k of the first is
// key k (0..63), bit k of the second key 64 + k; a set bit means at least one
// voice of that key sounds, held or releasing. kPedalsUri's value is an
// atom:Long: bits 0..6 the sustain pedal's controller value, bit 8 set with
// the sostenuto down, bit 9 with the soft pedal down. Readers skip properties
// they do not know.
//
// When a tuning file the host asked for does not load, a second message
// follows once: an atom:Object of type kTuningFailureUri whose kFileKindUri is
// an atom:Int (0 the scale, 1 the keyboard map) and whose kReasonUri is an
// atom:String of at most kMaxReasonBytes bytes and its NUL: the reason, in
// English, as the host's log has it. Readers of one kind ignore the other.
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
constexpr const char* kPedalsUri = keyboard::kPedalsUri;

// Bit k of word k / 64 is key k.
using SoundingKeys = std::array<std::uint64_t, 2>;

// The pedals as the message carries them.
struct Pedals {
    int sustain = 0;  // the controller's value, 0..127
    bool sostenuto = false;
    bool soft = false;
    bool operator==(const Pedals& other) const = default;
};

inline std::int64_t packPedals(const Pedals& pedals) {
    return (pedals.sustain & 0x7F) | (pedals.sostenuto ? 0x100 : 0) | (pedals.soft ? 0x200 : 0);
}

inline Pedals unpackPedals(std::int64_t value) {
    return {static_cast<int>(value & 0x7F), (value & 0x100) != 0, (value & 0x200) != 0};
}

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
    LV2_URID pedals = 0;
    LV2_URID intType = 0;
    LV2_URID string = 0;
    LV2_URID tuningFailure = 0;
    LV2_URID fileKind = 0;
    LV2_URID reason = 0;
};

inline Urids mapUrids(const LV2_URID_Map& map) {
    Urids urids;
    urids.object = map.map(map.handle, LV2_ATOM__Object);
    urids.vector = map.map(map.handle, LV2_ATOM__Vector);
    urids.longType = map.map(map.handle, LV2_ATOM__Long);
    urids.soundingKeys = map.map(map.handle, kSoundingKeysUri);
    urids.keys = map.map(map.handle, kKeysUri);
    urids.pedals = map.map(map.handle, kPedalsUri);
    urids.intType = map.map(map.handle, LV2_ATOM__Int);
    urids.string = map.map(map.handle, LV2_ATOM__String);
    urids.tuningFailure = map.map(map.handle, keyboard::kTuningFailureUri);
    urids.fileKind = map.map(map.handle, keyboard::kFileKindUri);
    urids.reason = map.map(map.handle, keyboard::kReasonUri);
    return urids;
}

// The whole atom, header included, exactly as it lies in an event.
struct SoundingKeysAtom {
    LV2_Atom_Object object;
    LV2_Atom_Property_Body property;
    LV2_Atom_Vector_Body vector;
    std::int64_t words[2];
    LV2_Atom_Property_Body pedalProperty;
    std::int64_t pedals;
};
static_assert(sizeof(SoundingKeysAtom) == 80 && offsetof(SoundingKeysAtom, words) == 40 &&
                  offsetof(SoundingKeysAtom, pedals) == 72,
              "the message's layout has no padding");

inline SoundingKeysAtom makeAtom(const Urids& urids, const SoundingKeys& keys,
                                 const Pedals& pedals = {}) {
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
    atom.pedalProperty.key = urids.pedals;
    atom.pedalProperty.context = 0;
    atom.pedalProperty.value.size = sizeof atom.pedals;
    atom.pedalProperty.value.type = urids.longType;
    atom.pedals = packPedals(pedals);
    return atom;
}

// Walks the properties of the object of type `otype` that `size` bytes at
// `data` (an atom, header included) hold, calling visit(key, valueType,
// valueBytes, valueSize) for each; a visit returning false ends the walk.
// False for anything but a whole object of that type: another type, a size
// field reaching past the bytes, a property reaching past the object.
template <typename Visit>
bool walkProperties(const Urids& urids, const void* data, std::uint32_t size, LV2_URID otype,
                    Visit visit) {
    if (data == nullptr || size < sizeof(LV2_Atom_Object)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    LV2_Atom_Object object;
    std::memcpy(&object, bytes, sizeof object);
    if (object.atom.type != urids.object || object.body.otype != otype ||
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
        if (!visit(property.key, property.value.type, bytes + valueAt, property.value.size)) {
            return true;
        }
        position = valueAt + ((std::uint64_t{property.value.size} + 7u) & ~std::uint64_t{7});
    }
    return true;
}

// The keys that `size` bytes at `data` (an atom, header included, as
// port_event hands it over) carry. False, with `keys` untouched, for anything
// but a whole message of this kind: another type, a short or overlong size
// field, another property or vector type. Any other properties are skipped.
inline bool readAtom(const Urids& urids, const void* data, std::uint32_t size, SoundingKeys& keys) {
    bool found = false;
    bool whole = walkProperties(
        urids, data, size, urids.soundingKeys,
        [&](LV2_URID key, LV2_URID type, const std::uint8_t* value, std::uint32_t valueSize) {
            if (key != urids.keys) {
                return true;
            }
            LV2_Atom_Vector_Body vector;
            if (type != urids.vector || valueSize != sizeof vector + 2 * sizeof(std::int64_t)) {
                return false;
            }
            std::memcpy(&vector, value, sizeof vector);
            if (vector.child_type != urids.longType || vector.child_size != sizeof(std::int64_t)) {
                return false;
            }
            std::memcpy(keys.data(), value + sizeof vector, 2 * sizeof(std::int64_t));
            found = true;
            return false;
        });
    return whole && found;
}

// The pedals that a message read as readAtom reads carries. False, with
// `pedals` untouched, where readAtom is, or where it has no pedals property of
// type atom:Long (a message of an older instrument).
inline bool readPedals(const Urids& urids, const void* data, std::uint32_t size, Pedals& pedals) {
    SoundingKeys keys{};
    if (!readAtom(urids, data, size, keys)) {
        return false;
    }
    bool found = false;
    walkProperties(
        urids, data, size, urids.soundingKeys,
        [&](LV2_URID key, LV2_URID type, const std::uint8_t* value, std::uint32_t valueSize) {
            if (key != urids.pedals) {
                return true;
            }
            if (type == urids.longType && valueSize == sizeof(std::int64_t)) {
                std::int64_t packed = 0;
                std::memcpy(&packed, value, sizeof packed);
                pedals = unpackPedals(packed);
                found = true;
            }
            return false;
        });
    return found;
}

// --- A tuning file that did not load ---

constexpr std::uint32_t kMaxReasonBytes = 247;

// A reason as run() keeps it and the editor reads it: the text, cut to
// kMaxReasonBytes on a whole UTF-8 character, and always NUL-terminated.
struct TuningFailure {
    std::int32_t kind = 0;  // 0 the scale, 1 the keyboard map
    char reason[kMaxReasonBytes + 1] = {};

    void setReason(const char* text, std::size_t size) {
        if (size > kMaxReasonBytes) {
            size = kMaxReasonBytes;
            // Not in the middle of a character: back over its continuation bytes.
            while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
                --size;
            }
        }
        std::memcpy(reason, text, size);
        reason[size] = '\0';
    }
};

// The message, header included, as it lies in an event; the string's room
// is whole, so the atom is of one size whatever the reason's length.
struct TuningFailureAtom {
    LV2_Atom_Object object;
    LV2_Atom_Property_Body kindProperty;
    std::int32_t kind;
    std::int32_t padding;
    LV2_Atom_Property_Body reasonProperty;
    char reason[kMaxReasonBytes + 1];
};
static_assert(sizeof(TuningFailureAtom) % 8 == 0 && offsetof(TuningFailureAtom, reason) == 56,
              "the message's layout has no padding");

inline TuningFailureAtom makeFailureAtom(const Urids& urids, const TuningFailure& failure) {
    TuningFailureAtom atom{};
    atom.object.atom.size = sizeof(TuningFailureAtom) - sizeof(LV2_Atom);
    atom.object.atom.type = urids.object;
    atom.object.body.otype = urids.tuningFailure;
    atom.kindProperty.key = urids.fileKind;
    atom.kindProperty.value.size = sizeof atom.kind;
    atom.kindProperty.value.type = urids.intType;
    atom.kind = failure.kind;
    atom.reasonProperty.key = urids.reason;
    atom.reasonProperty.value.size = sizeof atom.reason;
    atom.reasonProperty.value.type = urids.string;
    std::memcpy(atom.reason, failure.reason, sizeof atom.reason);
    atom.reason[kMaxReasonBytes] = '\0';
    return atom;
}

// The failure that `size` bytes at `data` carry. False, with `failure`
// untouched, for anything but a whole message of this kind with both
// properties: another type, a size field reaching past the bytes, a kind other
// than 0 or 1, a reason that is no atom:String. A reason longer than
// kMaxReasonBytes is cut; one without its NUL ends with its bytes.
inline bool readFailure(const Urids& urids, const void* data, std::uint32_t size,
                        TuningFailure& failure) {
    TuningFailure read;
    bool hasKind = false, hasReason = false, wellFormed = true;
    const bool whole = walkProperties(
        urids, data, size, urids.tuningFailure,
        [&](LV2_URID key, LV2_URID type, const std::uint8_t* value, std::uint32_t valueSize) {
            if (key == urids.fileKind) {
                if (type != urids.intType || valueSize != sizeof(std::int32_t)) {
                    wellFormed = false;
                    return false;
                }
                std::memcpy(&read.kind, value, sizeof read.kind);
                if (read.kind != 0 && read.kind != 1) {
                    wellFormed = false;
                    return false;
                }
                hasKind = true;
            } else if (key == urids.reason) {
                if (type != urids.string) {
                    wellFormed = false;
                    return false;
                }
                const char* text = reinterpret_cast<const char*>(value);
                read.setReason(text, strnlen(text, valueSize));
                hasReason = true;
            }
            return true;
        });
    if (!whole || !wellFormed || !hasKind || !hasReason) {
        return false;
    }
    failure = read;
    return true;
}

}  // namespace lv2notify
