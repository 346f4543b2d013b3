// The instrument's render path as a VST 2 host drives it: effProcessEvents fills
// the event queue, and processReplacing hands the core the events that fall due
// in each block, at their offsets, and lets it render.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "plugin/sampler/sampler_effect.h"

std::int32_t SamplerEffect::processEvents(VstEvents* events) {
    std::lock_guard render(renderMutex);
    // Events of the previous list that were not yet applied are dropped.
    nextEvent = 0;
    framesSinceEvents = 0;
    eventCount = 0;
    const std::int32_t count = events != nullptr ? events->numEvents : 0;
    if (count <= 0) {
        return 1;
    }
    if (count > eventCapacity) {
        // The queue grows to the exact count and never shrinks, so a steady stream
        // of lists allocates nothing. When memory runs out the old queue stays and
        // the list is cut to what it holds.
        MidiMessage* larger = new (std::nothrow) MidiMessage[static_cast<std::size_t>(count)];
        MidiMessage* block = new (std::nothrow) MidiMessage[static_cast<std::size_t>(count)];
        if (larger != nullptr && block != nullptr) {
            eventQueue.reset(larger);
            blockEvents.reset(block);
            eventCapacity = count;
        } else {
            delete[] larger;
            delete[] block;
        }
    }
    // Hosts extend the record's two-entry array to numEvents entries. Indexing
    // through a pointer says so; indexing the declared array past its second
    // entry is undefined, and bounds checkers stop there.
    VstEvent* const* list = events->events;
    for (std::int32_t i = 0; i < count && eventCount < eventCapacity; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType) {
            continue;
        }
        // A copy of what the instrument uses: the host may reuse its event memory
        // once this call returns. Read through memcpy, as the record may not be
        // aligned for its type.
        VstMidiEvent record;
        std::memcpy(&record, event, sizeof record);
        MidiMessage& message = eventQueue[static_cast<std::size_t>(eventCount)];
        message.frame = record.deltaFrames;
        message.status = static_cast<std::uint8_t>(record.midiData[0]);
        message.data1 = static_cast<std::uint8_t>(record.midiData[1]);
        message.data2 = static_cast<std::uint8_t>(record.midiData[2]);
        ++eventCount;
    }
    return 1;
}

void SamplerEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || sampleFrames <= 0) {
        return;
    }
    std::lock_guard render(renderMutex);
    // Offsets count from the last effProcessEvents; the core counts from the start
    // of the block. An event already past is due at once; the first one at or
    // beyond the end of the block is the last the core can apply in it.
    std::int32_t due = 0;
    for (std::int32_t i = nextEvent; i < eventCount; ++i) {
        const MidiMessage& queued = eventQueue[static_cast<std::size_t>(i)];
        MidiMessage& message = blockEvents[static_cast<std::size_t>(due++)];
        message = queued;
        const std::int64_t frame = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(queued.frame) - framesSinceEvents, 0, sampleFrames);
        message.frame = static_cast<std::int32_t>(frame);
        if (frame >= sampleFrames) {
            break;
        }
    }
    nextEvent += synth_.render(blockEvents.get(), due, outputs[0], outputs[1], sampleFrames);
    framesSinceEvents += sampleFrames;
}

void SamplerEffect::setSampleRate(float rate) {
    ExtendedEffectBase::setSampleRate(rate);
    std::lock_guard render(renderMutex);
    synth_.setOutputRate(rate);
}
