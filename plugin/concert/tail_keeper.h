// Keeps in memory the tails of the recordings that sound, and lets the others
// go. Every recording's head (its first and last kHeadFrames frames, where a
// voice starts reading forwards or backwards) stays in memory; the rest of a
// recording is brought in on a thread of its own when a voice starts to sound
// it, well before the voice has read through its head, and let go once no
// voice has sounded it for a while. So the process holds the heads and what
// is playing, not the whole set of some 200 MB.
//
// The render thread only says which recordings sound; it never reads a file
// or waits for one. Should the disk be slower than a head lasts, a voice
// reading beyond it waits for its page as it would for any memory the kernel
// had swapped out, and reads the right frames.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace concert {

// 0.74 s at the recordings' rate: longer than the keeper needs to bring in a
// tail from the page cache or a disk, even for a voice that reads five times
// faster than the recording (a screw at full strength).
constexpr std::uint32_t kHeadFrames = 32768;

// The part of a mapped recording that is kept in only while it sounds.
struct TailSpan {
    const std::byte* start = nullptr;
    std::size_t length = 0;
};

class TailKeeper {
  public:
    // How often the keeper looks at what sounds, and how many of those looks
    // a tail stays in after its recording last sounded: a key struck again
    // within a couple of seconds finds its tail still there.
    static constexpr int kTickMilliseconds = 100;
    static constexpr std::uint32_t kKeepTicks = 20;

    // Keeps tails[i] for recording i. Answers null when no thread can be
    // started; the caller then brings every tail in for good. Thread: any but render.
    static std::unique_ptr<TailKeeper> start(std::vector<TailSpan> tails);

    // Stops the keeper's thread. Thread: the owner, not render.
    ~TailKeeper();
    TailKeeper(const TailKeeper&) = delete;
    TailKeeper& operator=(const TailKeeper&) = delete;

    // Says that `recording` sounds now: its tail is brought in if it is not
    // in, and kept. Lock-free; wakes the keeper (one semaphore post) only when
    // the tail must be brought in. A number out of range is ignored.
    // Thread: any (render).
    void sounding(std::size_t recording) const;

  private:
    explicit TailKeeper(std::vector<TailSpan> tails);
    void run();
    // Whether the tail of `recording` sounds and is not in. Thread: the keeper's.
    bool wanted(std::size_t recording, std::uint32_t now) const;
    // Brings the tail of `recording` in or lets it go. Thread: the keeper's.
    void keep(std::size_t recording, std::uint32_t now);

    struct Slot {
        std::atomic<std::uint32_t> soundedAt{0};  // the tick of its last sounding
        std::atomic<bool> in{false};              // its tail is brought in
    };

    std::vector<TailSpan> tails_;
    std::unique_ptr<Slot[]> slots_;
    // Starts beyond kKeepTicks, so that no tail counts as sounding at first.
    mutable std::atomic<std::uint32_t> tick_{kKeepTicks + 2};
    mutable std::atomic<bool> asked_{false};
    mutable sem_t wake_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace concert
