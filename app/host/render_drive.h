// Who runs the host engine's passes, the state of the low-latency mode, and
// the record of how late the passes come: what the engine keeps about its
// timing beside the rendering itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Who runs the passes after start: the engine's own render thread, or the
// caller (tests and offline rendering drive renderPass on a clock of their own),
// or the device: its callback renders exactly the frames it is about to play,
// with the messages sent since the last callback at the first frame (the
// low-latency mode). A device without a callback of its own (null, wav) falls
// back to the render thread.
enum class RenderDrive { thread, caller, device };

// The low-latency mode: whether the device's callback drives the passes, and
// the callbacks rendered since it began.
class CallbackMode {
  public:
    // The mode begins with start and ends with stop. Thread: UI, under the
    // engine lock.
    void begin() {
        driven_ = true;
        blocks_ = 0;
    }
    void end() { driven_ = false; }
    // Whether messages are due at the next callback. Thread: any, under the
    // engine lock.
    bool driven() const { return driven_; }

    // Set once the device runs the callbacks; taken back by the stop, which
    // then closes the device. Thread: any.
    void markReady() { ready_.store(true); }
    bool takeReady() { return ready_.exchange(false); }
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    // Counts a callback; true for the first since the mode began. Thread:
    // device, under the engine lock.
    bool countBlock() { return blocks_++ == 0; }

  private:
    bool driven_ = false;
    std::atomic<bool> ready_{false};
    std::uint64_t blocks_ = 0;
};

// How late the passes come and how long they wait for the engine lock. Every
// count is atomic: the render thread or the device writes, anyone reads.
class RenderLateness {
  public:
    // A pass that found the device already past the rendered position.
    // Thread: render.
    void notePassLate() { latePasses_.fetch_add(1, std::memory_order_relaxed); }
    // A callback of the low-latency mode that came after an underrun of the
    // device or took longer than its block lasts (slow): one late callback,
    // both as well. Thread: device.
    void noteCallback(bool afterUnderrun, bool slow);
    // How long the engine lock took from `asked` to now. Thread: render or device.
    void noteLockWait(std::chrono::steady_clock::time_point asked);

    // Thread: any.
    std::uint64_t latePasses() const { return latePasses_.load(); }
    std::uint64_t slowCallbacks() const { return slowCallbacks_.load(); }
    std::chrono::nanoseconds longestLockWait() const {
        return std::chrono::nanoseconds(longestLockWaitNs_.load());
    }
    void resetLockWait() { longestLockWaitNs_.store(0); }

  private:
    std::atomic<std::int64_t> longestLockWaitNs_{0};
    std::atomic<std::uint64_t> latePasses_{0};
    std::atomic<std::uint64_t> slowCallbacks_{0};
};
