/*
 * Keeps an LV2 atom forge writing into an owned, zeroed, 8-byte-aligned buffer: restart wipes and
 * rewinds it, and atom() copies out the first atom written.
 */
#include "tools/lv2kit/atom_forge.h"

#include <cstring>

namespace lv2kit {

// Bytes round up to whole words: 10 bytes give 2 words, so 16 bytes of room.
AtomForge::AtomForge(const UridMap& urids, std::size_t bytes) : words_((bytes + 7) / 8, 0) {
    lv2_atom_forge_init(&forge_, urids.mapFeature());
    restart();
}

LV2_Atom_Forge* AtomForge::restart() {
    std::memset(words_.data(), 0, words_.size() * sizeof(std::uint64_t));
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(words_.data()),
                              words_.size() * sizeof(std::uint64_t));
    return &forge_;
}

std::vector<std::uint8_t> AtomForge::atom() const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words_.data());
    const auto* atom = reinterpret_cast<const LV2_Atom*>(bytes);
    const std::size_t room = words_.size() * sizeof(std::uint64_t);
    // Nothing written yet, or a stated size reaching past the buffer, gives an empty copy instead
    // of a read beyond the words.
    if (forge_.offset < sizeof(LV2_Atom) || sizeof(LV2_Atom) + atom->size > room) {
        return {};
    }
    return {bytes, bytes + sizeof(LV2_Atom) + atom->size};
}

}  // namespace lv2kit
