// An atom forge over a buffer of its own, set up with a host's URID map: for
// writing the messages a host or a test sends a plug-in or its editor.
#pragma once

#include <lv2/atom/forge.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lv2kit/urid_map.h"

namespace lv2kit {

class AtomForge {
  public:
    // Room for `bytes` bytes of atoms. Thread: owner, for every member.
    AtomForge(const UridMap& urids, std::size_t bytes);
    AtomForge(const AtomForge&) = delete;
    AtomForge& operator=(const AtomForge&) = delete;

    // The forge, for lv2_atom_forge_* calls; it writes from the start again.
    LV2_Atom_Forge* restart();
    LV2_Atom_Forge* forge() { return &forge_; }
    // The first atom written, header included (empty while none is).
    std::vector<std::uint8_t> atom() const;

  private:
    LV2_Atom_Forge forge_{};
    std::vector<std::uint64_t> words_;  // 8-byte aligned, as atoms are
};

}  // namespace lv2kit
