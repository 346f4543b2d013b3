// The atoms the editor exchanges with the instrument: the notify port's
// message of sounding keys and pedals (read by the instrument's own reader in
// plugin/lv2/notify_message.h, which checks every size: a host may hand on
// anything), and the MIDI events the editor writes to midi_in.
// Thread: UI, for every function.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "plugin/lv2/notify_message.h"
#include "plugin/lv2_ui/editor_layout.h"

namespace editor {

struct Urids {
    LV2_URID eventTransfer = 0;
    LV2_URID midiEvent = 0;
    lv2notify::Urids notify;
    // The patch messages of the tuning files.
    LV2_URID patchSet = 0;
    LV2_URID patchGet = 0;
    LV2_URID patchProperty = 0;
    LV2_URID patchValue = 0;
    LV2_URID path = 0;
    LV2_URID urid = 0;
    LV2_URID files[kFileKinds] = {0, 0};  // the parameters, by FileKind

    static Urids map(const LV2_URID_Map& map);
};

// The keys a SoundingKeys object holds: bit k of the first Long is key k, of
// the second key 64 + k. Nullopt for anything else or anything malformed.
std::optional<std::bitset<128>> parseSoundingKeys(const Urids& urids, std::uint32_t size,
                                                  const void* buffer);

// The pedals a SoundingKeys object holds. Nullopt for anything else, anything
// malformed, or a message without them (an older instrument's).
std::optional<lv2notify::Pedals> parsePedals(const Urids& urids, std::uint32_t size,
                                             const void* buffer);

// Why a tuning file did not load, as the instrument tells it. Nullopt for
// anything else or anything malformed.
std::optional<lv2notify::TuningFailure> parseTuningFailure(const Urids& urids, std::uint32_t size,
                                                           const void* buffer);

// A tuning file the instrument names on patch_out: a patch:Set of one of its
// file parameters (by URID) to an atom:Path or atom:String, empty for none.
// Nullopt for anything else or anything malformed.
struct NamedFile {
    FileKind kind = FileKind::kScale;
    std::string path;
};
std::optional<NamedFile> parseNamedFile(const Urids& urids, std::uint32_t size, const void* buffer);

// The atoms (headers included) to write to the control port with
// atom:eventTransfer: a patch:Set of a file parameter to `path` (empty
// clears it), and a patch:Get of every parameter.
std::vector<std::uint8_t> patchSetAtom(const Urids& urids, FileKind kind, const std::string& path);
std::vector<std::uint8_t> patchGetAtom(const Urids& urids);

// A MIDI message as an atom, for write_function with atom:eventTransfer.
struct MidiAtom {
    LV2_Atom atom;
    std::uint8_t message[3];
};
MidiAtom midiAtom(const Urids& urids, const std::uint8_t message[3]);
inline std::uint32_t midiAtomSize() {
    return sizeof(LV2_Atom) + 3;
}

}  // namespace editor
