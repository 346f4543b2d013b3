// The concert sample set: its index and every recording's frames, mapped from
// its files, and the answer to "what plays when this key is struck this hard".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin/concert/concert_index.h"
#include "plugin/concert/mapped_file.h"
#include "plugin/concert/tail_keeper.h"

namespace concert {

// The name of the index in a set's folder.
constexpr const char* kIndexFileName = "concert.txt";
constexpr int kSampleRate = 44100;

// One recording's audio: 16-bit stereo frames, left then right, where the
// set maps its file. Its head is always in memory, the rest while it sounds
// (tail_keeper.h): a reader says so with ConcertSet::sounding.
struct ConcertAudio {
    const std::int16_t* samples = nullptr;  // 2 * frames values
    std::uint32_t frames = 0;
};

// One recording of a strike and how much of it sounds.
struct ConcertVoice {
    const ConcertRecording* recording = nullptr;
    const ConcertAudio* audio = nullptr;
    float weight = 0.0f;
    std::uint32_t number = 0;  // its place in the index's recordings
};

// What a strike plays: one recording at a layer's own velocity, beyond the
// softest or the loudest layer, else the two layers around the velocity
// crossfaded. The weights sum to 1 and change linearly with the velocity
// between two layers' velocities, so a sweep of the velocity never jumps.
// Linear in amplitude: the layers of a key are the same strings and their
// attacks are aligned, so they add like one signal.
struct ConcertStrike {
    std::array<ConcertVoice, 2> voices{};
    int count = 0;
};

// Built once by loadConcertSet, then only read. Thread: any reads, none writes
// once shared.
class ConcertSet {
  public:
    ConcertSet() = default;
    ConcertSet(ConcertSet&&) noexcept = default;
    // Stops the old set's keeper before its files are unmapped. Thread: owner.
    ConcertSet& operator=(ConcertSet&& other) noexcept;

    const ConcertIndex& index() const { return index_; }
    // The audio of index().recordings[i]; empty for i out of range. Thread: any.
    const ConcertAudio& audio(std::size_t i) const;

    // The recordings `key` (0..127) plays at `velocity` (1..127; values
    // outside either range are clamped) and their weights. Allocates nothing
    // and touches no file. An empty set answers no voices. Thread: any (render).
    ConcertStrike strike(int key, int velocity) const;

    // Says that recording `number` (ConcertVoice::number) sounds now, so that
    // all of it is in memory while it does. A player calls it for every
    // recording it reads, once per block. Lock-free; never waits.
    // Thread: any (render).
    void sounding(std::uint32_t number) const {
        if (keeper_ != nullptr) {
            keeper_->sounding(number);
        }
    }

    // Bytes of audio in the set's recordings. Thread: any.
    std::size_t audioBytes() const;

  private:
    friend bool loadConcertSet(const std::string& directory, ConcertSet& out,
                               ConcertProblem& problem);
    ConcertIndex index_;
    std::vector<MappedFile> files_;
    std::vector<ConcertAudio> audio_;
    // Last, so that it stops before the files are unmapped.
    std::unique_ptr<TailKeeper> keeper_;
};

// Reads `directory`/concert.txt and maps every file it names into `out`,
// bringing in each recording's head (tail_keeper.h). Answers
// true, or false with `problem` naming the file at fault: the index (with its
// line) when it is missing or damaged, else the first recording that is
// missing, not 44100 Hz 16-bit stereo PCM, or not as long as the index says
// (with the index line that lists it). `out` is left empty on failure.
// Thread: any but render (file I/O, allocates).
bool loadConcertSet(const std::string& directory, ConcertSet& out, ConcertProblem& problem);

// The set of `directory` as loadConcertSet reads it, shared with every caller
// in the process that asks for the same folder while another still holds it:
// several instruments in one host share one mapping and one keeper. Null, with
// `problem`, when it cannot be read (a failure is not remembered). Thread: any
// but render (file I/O, allocates; callers on several threads are kept apart).
std::shared_ptr<const ConcertSet> loadSharedConcertSet(const std::string& directory,
                                                       ConcertProblem& problem);

}  // namespace concert
