/*
 * Plays the queue by the steady clock: open starts a thread that, about every 2 ms, consumes as
 * many frames as real time has passed. When recording, the played samples go into pending_, and a
 * second thread drains that list into the WAV writer. onClose stops the play thread, then the
 * writer, then finishes the file, and close reports any failed write.
 */
#include "app/platform/clocked_audio_backend.h"

#include <chrono>

#include "app/platform/thread_priority.h"

namespace {

// Fine enough that the position moves smoothly against a 10 ms render period.
constexpr auto kTick = std::chrono::milliseconds(2);

}  // namespace

ClockedAudioBackend::ClockedAudioBackend(std::string wavPath) : wavPath_(std::move(wavPath)) {}

ClockedAudioBackend::~ClockedAudioBackend() {
    close();
}

bool ClockedAudioBackend::close() {
    const bool ok = QueuedAudioBackend::close();
    return ok && !writeFailed_;
}

bool ClockedAudioBackend::onOpen(int deviceId, const WaveFormat& format) {
    writeFailed_ = false;
    if (!wavPath_.empty() && !writer_.open(wavPath_, format)) {
        return false;
    }
    {
        std::lock_guard lock(stopMutex_);
        // A previous close left stopping_ true; clearing it before the thread starts keeps the new
        // thread from leaving at once.
        stopping_ = false;
    }
    if (writer_.isOpen()) {
        {
            std::lock_guard lock(pendingMutex_);
            writerStopping_ = false;
            pending_.clear();
        }
        writerThread_ = std::thread(&ClockedAudioBackend::writeLoop, this, format.channels);
    }
    thread_ = std::thread(&ClockedAudioBackend::run, this, format.samplesPerSec, format.channels);
    return true;
}

void ClockedAudioBackend::onClose() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The play thread is joined first, so nothing more is appended to pending_ once the writer is
    // told to stop; writeLoop still drains what is left before it returns.
    if (writerThread_.joinable()) {
        {
            std::lock_guard lock(pendingMutex_);
            writerStopping_ = true;
        }
        pendingSignal_.notify_all();
        writerThread_.join();
    }
    if (writer_.isOpen() && !writer_.finish()) {
        writeFailed_ = true;
    }
}

void ClockedAudioBackend::run(uint32_t rate, uint32_t channels) {
    RaiseAudioThreadPriority();
    using Clock = std::chrono::steady_clock;
    const bool recording = writer_.isOpen();
    std::vector<int16_t> block;
    auto last = Clock::now();
    double owed = 0.0;  // frames of real time not yet played
    std::unique_lock lock(stopMutex_);
    while (!stopping_) {
        stopSignal_.wait_for(lock, kTick, [this] { return stopping_; });
        if (stopping_) {
            break;
        }
        const auto now = Clock::now();
        // Fractions carry over: 2.1 ms at 44100 Hz owes 92.61 frames, 92 are played and 0.61 stays
        // for the next pass, so no time is lost to rounding.
        owed += std::chrono::duration<double>(now - last).count() * rate;
        last = now;
        const auto frames = static_cast<uint64_t>(owed);
        owed -= static_cast<double>(frames);
        if (frames == 0) {
            continue;
        }
        // The stop mutex is released during consume and the hand-off, so onClose can set stopping_
        // without waiting for a whole pass.
        lock.unlock();
        if (recording) {
            block.resize(frames * channels);
            const uint64_t played = consume(frames, block.data());
            // Only what was taken from the queue is written: frame k of the file
            // is the frame the device reported as position k.
            if (played > 0) {
                {
                    std::lock_guard pending(pendingMutex_);
                    pending_.insert(pending_.end(), block.begin(),
                                    block.begin() + static_cast<std::ptrdiff_t>(played * channels));
                }
                pendingSignal_.notify_one();
            }
        } else {
            consume(frames, nullptr);
        }
        lock.lock();
    }
}

void ClockedAudioBackend::writeLoop(uint32_t channels) {
    std::vector<int16_t> batch;
    std::unique_lock lock(pendingMutex_);
    for (;;) {
        pendingSignal_.wait(lock, [this] { return writerStopping_ || !pending_.empty(); });
        if (pending_.empty()) {
            break;  // stopping, and everything played is written
        }
        // Swapping leaves pending_ holding an empty vector, so the play thread keeps appending
        // while this one writes outside the lock.
        batch.swap(pending_);
        lock.unlock();
        if (!writer_.append(batch.data(), batch.size() / channels)) {
            writeFailed_ = true;
        }
        batch.clear();
        lock.lock();
    }
}
