/*
 * Builds port atom buffers in an owned vector of 64-bit words: clear writes an empty sequence,
 * append adds events at the padded end, offerRoom states the whole buffer as free space.
 */
#include "tools/lv2kit/atom_sequence.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cstring>

namespace lv2kit {

// Never smaller than a sequence header, so clear always has room: asking for 0 bytes gives 16.
AtomSequence::AtomSequence(std::size_t bytes)
    : words_((std::max<std::size_t>(bytes, sizeof(LV2_Atom_Sequence)) + 7) / 8, 0) {}

void AtomSequence::clear(LV2_URID sequenceType) {
    LV2_Atom_Sequence* s = sequence();
    s->atom.type = sequenceType;
    s->atom.size = sizeof(LV2_Atom_Sequence_Body);
    s->body.unit = 0;
    s->body.pad = 0;
}

LV2_Atom_Event* AtomSequence::append(std::int64_t frame, LV2_URID type, const void* body,
                                     std::uint32_t size) {
    LV2_Atom_Sequence* s = sequence();
    // After clear the size is 8, so the first event starts 8 bytes into the body; a 3-byte MIDI
    // event makes it 8+16+3=27, and the next starts at the padded 32.
    const std::uint32_t at = lv2_atom_pad_size(s->atom.size);
    if (sizeof(LV2_Atom) + at + sizeof(LV2_Atom_Event) + std::size_t{size} > bytes()) {
        return nullptr;
    }
    auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&s->body) + at);
    event->time.frames = frame;
    event->body.type = type;
    event->body.size = size;
    if (size > 0) {
        std::memcpy(event + 1, body, size);
    }
    s->atom.size = at + static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) + size;
    return event;
}

void AtomSequence::offerRoom(LV2_URID type) {
    auto* atom = reinterpret_cast<LV2_Atom*>(words_.data());
    atom->type = type;
    atom->size = static_cast<std::uint32_t>(bytes() - sizeof(LV2_Atom));
}

}  // namespace lv2kit
