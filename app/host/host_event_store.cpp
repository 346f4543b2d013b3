#include "app/host/host_event_store.h"

#include <algorithm>
#include <cstring>
#include <new>

bool HostEventStore::allocate(int32_t capacity) {
    try {
        auto store = std::make_unique<VstMidiEvent[]>(static_cast<size_t>(capacity));
        auto blockStore = std::make_unique<VstMidiEvent[]>(static_cast<size_t>(capacity));
        events_ = std::move(store);
        blockEvents_ = std::move(blockStore);
    } catch (const std::bad_alloc&) {
        events_.reset();
        blockEvents_.reset();
        capacity_ = 0;
        count_ = 0;
        return false;
    }
    capacity_ = capacity;
    count_ = 0;
    return true;
}

bool HostEventStore::add(int32_t deltaFrames, int status, int data1, int data2) {
    if (count_ >= capacity_) {
        return false;
    }
    VstMidiEvent& event = events_[count_];
    std::memset(&event, 0, sizeof(event));
    event.type = kVstMidiType;
    event.byteSize = static_cast<int32_t>(sizeof(VstMidiEvent));
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status & 0xFF);
    event.midiData[1] = static_cast<char>(data1 & 0xFF);
    event.midiData[2] = static_cast<char>(data2 & 0xFF);
    event.midiData[3] = 0;
    ++count_;
    return true;
}

void HostEventStore::dueNow() {
    for (int32_t i = 0; i < count_; ++i) {
        events_[i].deltaFrames = 0;
    }
}

void HostEventStore::handEvents(const PluginSlots& slots, int32_t from, int32_t frames,
                                bool first) {
    // The store's offsets count from the rendered position at the start of the
    // pass; a block gets those in its span, counted from its own first frame,
    // and the first block also those already due. Copies keep the store as it
    // was sent.
    int32_t handed = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const VstMidiEvent& event = events_[i];
        const int64_t offset = static_cast<int64_t>(event.deltaFrames) - from;
        if ((offset < 0 && !first) || offset >= frames) {
            continue;
        }
        CVstPlugin* plugin = slots[static_cast<unsigned char>(event.midiData[0]) & 0x0F].get();
        if (plugin == nullptr) {
            continue;
        }
        VstMidiEvent& copy = blockEvents_[handed++];
        copy = event;
        copy.deltaFrames = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, INT32_MAX));
        plugin->addEvent(&copy);
    }
}

void HostEventStore::keepLaterEvents(int32_t rendered) {
    // A message sent just before a pass, at the play position the pass then
    // finds, is due at the very end of what the pass renders: it belongs to the
    // next pass. Handed over with this one, at an offset past the block, an
    // instrument applies only the first such event after the block and drops
    // the rest when the next list arrives (a lost note off hangs its note), and
    // other plug-ins may ignore it. So it stays, counted from the new rendered
    // position.
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const int64_t offset = static_cast<int64_t>(events_[i].deltaFrames) - rendered;
        if (offset >= 0) {
            events_[kept] = events_[i];
            events_[kept].deltaFrames = static_cast<int32_t>(offset);
            ++kept;
        }
    }
    count_ = kept;
}
