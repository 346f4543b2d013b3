#include "plugin/lv2_ui/editor_messages.h"

#include <cstring>

#include <lv2/midi/midi.h>

namespace editor {

Urids Urids::map(const LV2_URID_Map& map) {
    Urids u;
    u.eventTransfer = map.map(map.handle, LV2_ATOM__eventTransfer);
    u.midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    u.notify = lv2notify::mapUrids(map);
    return u;
}

std::optional<std::bitset<128>> parseSoundingKeys(const Urids& urids, std::uint32_t size,
                                                  const void* buffer) {
    lv2notify::SoundingKeys words{};
    if (!lv2notify::readAtom(urids.notify, buffer, size, words)) {
        return std::nullopt;
    }
    std::bitset<128> keys;
    for (int k = 0; k < 128; ++k) {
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

MidiAtom midiAtom(const Urids& urids, const std::uint8_t message[3]) {
    MidiAtom a{};
    a.atom.size = 3;
    a.atom.type = urids.midiEvent;
    std::memcpy(a.message, message, 3);
    return a;
}

}  // namespace editor
