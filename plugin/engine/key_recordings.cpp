/*
 * Keys start on one shared empty recording, so a read never meets a null pointer; mapShared
 * repoints each key by the program's map, and setOwn and clearOwn move own copies in and out by
 * swap and move, so the key's previous copy returns to the caller to free.
 */
#include "plugin/engine/key_recordings.h"

#include <utility>

namespace {

// Built once, on the first call, which the constructor makes.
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
        const std::size_t slot = SampleSet::slotOfKey(map, static_cast<int>(key));
        // A bank with fewer samples than slots (none loaded yet) plays silence.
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
