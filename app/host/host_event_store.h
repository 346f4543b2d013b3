// The host engine's event store: the MIDI messages waiting for the next pass,
// each stamped with its frame offset from the rendered position, and the
// copies one block of a pass hands to the plug-ins. The engine owns one and
// calls it under its engine lock; the store itself takes no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "app/host/plugin_slots.h"
#include "plugin/vst/aeffect.h"

class HostEventStore {
  public:
    // Room for `capacity` messages, allocated before the store is shared; false
    // when memory ran out (the store is then left empty). Thread: UI.
    bool allocate(int32_t capacity);

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    bool full() const { return count_ >= capacity_; }

    // Appends a short message at `deltaFrames`; only the low 8 bits of each
    // byte are kept. False when the store is full. Thread: any, under the engine lock.
    bool add(int32_t deltaFrames, int status, int data1, int data2);
    // Every waiting message due at the first frame of the next block.
    // Thread: any, under the engine lock.
    void dueNow();
    // Drops every waiting message. Thread: any, under the engine lock.
    void clear() { count_ = 0; }

    // Hands the messages of frames [from, from + frames) to the plug-in of each
    // one's channel, counted from the block's first frame; the first block of a
    // pass also gets those already due. Thread: render, under the engine lock.
    void handEvents(const PluginSlots& slots, int32_t from, int32_t frames, bool first);
    // Keeps the messages due at or after `rendered`, counted from there, for
    // the next pass. Thread: render, under the engine lock.
    void keepLaterEvents(int32_t rendered);

  private:
    std::unique_ptr<VstMidiEvent[]> events_;
    // The copies one block of a pass hands to the plug-ins; as large as events_.
    std::unique_ptr<VstMidiEvent[]> blockEvents_;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
