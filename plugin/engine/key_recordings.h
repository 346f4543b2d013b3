// What each of the 128 keys plays: the recording of the sample bank that the
// selected program maps it to, shared with every key of its zone, or a copy of
// its own that no other key hears.
//
// Thread: render only reads; every change comes from the owner, which keeps
// changes and render calls apart. No operation allocates or frees: a copy
// given or taken away passes through the caller, who builds it and frees it
// outside the render call.
#pragma once

#include <array>
#include <memory>

#include "plugin/samples/sample_set.h"
#include "plugin/samples/wave_sample.h"

class KeyRecordings {
  public:
    static constexpr int kKeyCount = SampleSet::kKeyCount;

    // Every key plays an empty recording (silence) until mapShared.
    KeyRecordings();

    // Every key plays bank.samples[map[key]]; an index outside the table plays
    // slot 0. The bank must outlive this object and keep its table in place: a
    // treatment of a shared recording swaps the slot's contents, and every key
    // of its zone hears the result. Own copies stay.
    void mapShared(const SampleSet& bank, const SampleSet::KeyMap& map);

    // `key` plays `recording` from now on, alone; its neighbours keep the shared
    // recording. Answers the copy the key had before (or null) for the caller to
    // free. A key outside 0..127 changes nothing and gets `recording` back.
    std::unique_ptr<WaveSample> setOwn(int key, std::unique_ptr<WaveSample> recording);

    // `key` plays the shared recording again; answers its own copy (or null).
    std::unique_ptr<WaveSample> clearOwn(int key);

    bool hasOwn(int key) const { return valid(key) && own_[static_cast<std::size_t>(key)]; }

    // The recording the zone of `key` shares (keys outside 0..127: key & 127).
    const WaveSample& shared(int key) const {
        return *shared_[static_cast<std::size_t>(key & 0x7F)];
    }

    // What `key` plays (keys outside 0..127: key & 127).
    const WaveSample& operator[](int key) const {
        const auto k = static_cast<std::size_t>(key & 0x7F);
        const WaveSample* own = own_[k].get();
        return own != nullptr ? *own : *shared_[k];
    }

  private:
    static bool valid(int key) { return key >= 0 && key < kKeyCount; }

    std::array<const WaveSample*, kKeyCount> shared_;
    std::array<std::unique_ptr<WaveSample>, kKeyCount> own_;
};
