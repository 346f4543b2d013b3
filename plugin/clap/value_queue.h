// A queue of fixed room between one writer thread and one reader thread, with
// no lock and no allocation after construction: how the editor hands the
// audio thread the controls it set, the notes it plays and its patch messages,
// and how the audio thread hands the editor the instrument's messages. A value that finds
// the queue full is refused, and the writer says so to its caller.
// Thread: push on the writer's, pop on the reader's.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

template <typename T, std::size_t Room>
class ValueQueue {
  public:
    bool push(const T& value) {
        const std::size_t written = written_.load(std::memory_order_relaxed);
        if (written - read_.load(std::memory_order_acquire) == Room) {
            return false;
        }
        slots_[written % Room] = value;
        written_.store(written + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& value) {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == written_.load(std::memory_order_acquire)) {
            return false;
        }
        value = slots_[read % Room];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }
    // Drops every value waiting. Thread: the reader's.
    void clear() {
        read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
    }

  private:
    std::array<T, Room> slots_{};
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> read_{0};
};
