#include "plugin/engine/key_recordings.h"

#include <utility>

namespace {

const WaveSample& silence() {
    static const WaveSample empty;
    return empty;
}

}  // namespace

KeyRecordings::KeyRecordings() {
    shared_.fill(&silence());
}

void KeyRecordings::mapShared(const SampleSet& bank, const SampleSet::KeyMap& map) {
    for (std::size_t key = 0; key < shared_.size(); ++key) {
        const std::int32_t index = map[key];
        // Zone indices come from the sample list; nothing may lead outside the table.
        const std::size_t slot =
            index >= 0 && index < SampleSet::kSampleSlots ? static_cast<std::size_t>(index) : 0;
        shared_[key] = slot < bank.samples.size() ? &bank.samples[slot] : &silence();
    }
}

std::unique_ptr<WaveSample> KeyRecordings::setOwn(int key, std::unique_ptr<WaveSample> recording) {
    if (!valid(key)) {
        return recording;
    }
    std::swap(own_[static_cast<std::size_t>(key)], recording);
    return recording;
}

std::unique_ptr<WaveSample> KeyRecordings::clearOwn(int key) {
    if (!valid(key)) {
        return nullptr;
    }
    return std::move(own_[static_cast<std::size_t>(key)]);
}
