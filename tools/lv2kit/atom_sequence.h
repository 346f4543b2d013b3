// An atom buffer as a host hands it to a port: 8-byte aligned, holding either
// a sequence of events the host writes for an input, or the room it offers an
// output to write into.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv2kit {

class AtomSequence {
  public:
    // A buffer of `bytes` bytes (rounded up to whole 8-byte words), the atom's
    // header included. Thread: owner, for every member.
    explicit AtomSequence(std::size_t bytes);

    // Makes the buffer an empty sequence of `sequenceType`, in frames.
    void clear(LV2_URID sequenceType);

    // Appends an event behind the last, padded as LV2 asks. Null, and nothing
    // written, when it would not fit; else the event, whose body a caller may
    // still change (a test that spoils the size it states).
    LV2_Atom_Event* append(std::int64_t frame, LV2_URID type, const void* body, std::uint32_t size);

    // Makes the buffer the room an output may write into: an atom of `type`
    // (Chunk, or 0) whose size is everything behind its header.
    void offerRoom(LV2_URID type);

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words_.data()); }
    const LV2_Atom_Sequence* sequence() const {
        return reinterpret_cast<const LV2_Atom_Sequence*>(words_.data());
    }
    void* data() { return words_.data(); }
    std::size_t bytes() const { return words_.size() * sizeof(std::uint64_t); }

  private:
    std::vector<std::uint64_t> words_;
};

}  // namespace lv2kit
