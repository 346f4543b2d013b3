// The instrument's 16 voices: note on and note off, and the rendering of one
// stretch of frames in which nothing changes (a chunk between two messages).
//
// Thread: the render thread, or whichever thread the owner lets render; nothing
// here allocates, locks or touches a file.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/engine/key_recordings.h"
#include "plugin/engine/voice.h"

// What a chunk is rendered with; fixed for its length.
struct ChunkSettings {
    double bend = 0.0;  // semitones, added to every voice's key
    double volume = 1.0;
    double expression = 1.0;
    // Recordings are stepped through at their own rate against this one, and
    // releases last as long at every rate as at the reference rate.
    double outputRate = 44100.0;
};

class Voices {
  public:
    static constexpr int kCount = 16;
    // The rate at which a release's per-frame factor is 1 - f / 110000.
    static constexpr double kReferenceRate = 44100.0;

    // Starts the first free voice at position 0; with all 16 sounding the note is
    // dropped, never stolen. A key already sounding gets one more voice.
    void noteOn(std::int32_t key, std::int32_t velocity);
    // Releases every held voice of `key`; key -1 silences every held voice at
    // once, while voices already releasing go on.
    void noteOff(std::int32_t key);
    // Every voice free, as constructed.
    void reset();

    // Adds `length` frames of every sounding voice into left[0..] and right[0..],
    // each voice reading what `keys` holds for its key at this moment.
    void renderChunk(const KeyRecordings& keys, const ChunkSettings& settings, float* left,
                     float* right, std::int32_t length);

    const Voice& operator[](int index) const { return voices_[static_cast<std::size_t>(index)]; }
    int soundingCount() const;
    // The keys with at least one sounding voice: bit k of word k / 64 is key k.
    std::array<std::uint64_t, 2> soundingKeys() const;

  private:
    void renderVoice(Voice& voice, const WaveSample& recording, const ChunkSettings& settings,
                     float* left, float* right, std::int32_t length);

    std::array<Voice, kCount> voices_{};
};
