/*
 * Holds the play queue shared by the queued devices: write appends prepared headers, and consume,
 * called by the subclass's playing code, copies frames from the front header, advances the
 * position and retires finished headers. A header's state lives in its atomic flags: prepared, in
 * the queue and done. Every state change happens under mutex_, and notifications to the sink are
 * posted after it is released. Subclasses supply onOpen and onClose to start and stop what plays.
 */
#include "app/platform/queued_audio_backend.h"

#include <algorithm>
#include <atomic>

// Accepts 16-bit PCM (format tag 1) in mono or stereo at a non-zero rate, with a block align that
// matches the channels, e.g. 4 bytes for stereo.
bool QueuedAudioBackend::isPlayableFormat(const WaveFormat& format) {
    return format.formatTag == 1 && format.bitsPerSample == 16 &&
           (format.channels == 1 || format.channels == 2) &&
           format.blockAlign == format.channels * 2 && format.samplesPerSec > 0;
}

bool QueuedAudioBackend::queryFormat(int deviceId, const WaveFormat& format) {
    return accepts(format);
}

bool QueuedAudioBackend::open(int deviceId, const WaveFormat& format, WaveNotificationSink* sink) {
    {
        std::lock_guard lock(mutex_);
        // The lock is dropped before onOpen, which may start a thread that calls consume; until
        // open_ is set below, such a call returns 0.
        if (open_ || !accepts(format)) {
            return false;
        }
    }
    if (!onOpen(deviceId, format)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    open_ = true;
    paused_ = false;
    format_ = format;
    sink_ = sink;
    queue_.clear();
    headOffset_ = 0;
    position_ = 0;
    return true;
}

bool QueuedAudioBackend::close() {
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            return true;
        }
    }
    // The subclass stops its playing thread first, so nothing consumes while the
    // queue is dropped.
    onClose();
    std::lock_guard lock(mutex_);
    // Queued headers lose only the in-queue flag, so unprepare accepts them afterwards; none is
    // marked done.
    for (WaveHeader* header : queue_) {
        header->flags.fetch_and(~static_cast<uint32_t>(kWaveHeaderInQueue));
    }
    queue_.clear();
    headOffset_ = 0;
    position_ = 0;
    open_ = false;
    sink_ = nullptr;
    return true;
}

bool QueuedAudioBackend::prepare(WaveHeader& header) {
    std::lock_guard lock(mutex_);
    if (!open_ || header.data == nullptr || header.bufferLength == 0) {
        return false;
    }
    // Preparing only sets the flag; the buffer is neither copied nor checked beyond being present
    // and non-empty.
    header.flags.fetch_or(kWaveHeaderPrepared);
    return true;
}

bool QueuedAudioBackend::unprepare(WaveHeader& header) {
    std::lock_guard lock(mutex_);
    if (!open_ || (header.flags.load() & kWaveHeaderInQueue) != 0) {
        return false;
    }
    header.flags.fetch_and(~static_cast<uint32_t>(kWaveHeaderPrepared));
    return true;
}

bool QueuedAudioBackend::write(WaveHeader& header) {
    std::lock_guard lock(mutex_);
    const uint32_t flags = header.flags.load();
    // A header already in the queue is refused, so one buffer cannot be queued twice.
    if (!open_ || (flags & kWaveHeaderPrepared) == 0 || (flags & kWaveHeaderInQueue) != 0) {
        return false;
    }
    // Done is cleared so that a reused header reads as pending until it has played again.
    header.flags.store((flags & ~static_cast<uint32_t>(kWaveHeaderDone)) | kWaveHeaderInQueue);
    queue_.push_back(&header);
    return true;
}

bool QueuedAudioBackend::pause() {
    std::lock_guard lock(mutex_);
    if (!open_) {
        return false;
    }
    paused_ = true;
    return true;
}

bool QueuedAudioBackend::restart() {
    std::lock_guard lock(mutex_);
    if (!open_) {
        return false;
    }
    paused_ = false;
    return true;
}

bool QueuedAudioBackend::reset() {
    std::vector<WaveHeader*> done;
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            return false;
        }
        done.reserve(queue_.size());
        for (WaveHeader* header : queue_) {
            // Headers are marked under the lock but posted after it is released, so the sink never
            // runs with mutex_ held.
            finishLocked(header, done);
        }
        queue_.clear();
        headOffset_ = 0;
        position_ = 0;
        paused_ = false;
    }
    postAll(done);
    return true;
}

uint64_t QueuedAudioBackend::position() {
    std::lock_guard lock(mutex_);
    return open_ ? position_ : 0;
}

bool QueuedAudioBackend::isOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}

uint32_t QueuedAudioBackend::frameBytes() {
    std::lock_guard lock(mutex_);
    return open_ ? format_.blockAlign : 0;
}

void QueuedAudioBackend::finishLocked(WaveHeader* header, std::vector<WaveHeader*>& done) {
    uint32_t flags = header->flags.load();
    flags = (flags & ~static_cast<uint32_t>(kWaveHeaderInQueue)) | kWaveHeaderDone;
    header->flags.store(flags);
    done.push_back(header);
}

void QueuedAudioBackend::postAll(const std::vector<WaveHeader*>& done) {
    WaveNotificationSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The sink is read under the lock because close clears it.
        sink = sink_;
    }
    if (sink == nullptr) {
        return;
    }
    for (WaveHeader* header : done) {
        sink->post(header);
    }
}

uint64_t QueuedAudioBackend::consume(uint64_t frames, int16_t* out) {
    uint64_t taken = 0;
    // Only the playing thread consumes, so the scratch list is its own; it is
    // reserved at open so that a normal pass allocates nothing.
    std::vector<WaveHeader*>& done = doneScratch_;
    done.clear();
    WaveNotificationSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || paused_) {
            return 0;
        }
        sink = sink_;
        const uint32_t bytesPerFrame = format_.blockAlign;
        // In 16-bit words: a float sample takes two.
        const uint32_t samplesPerFrame = bytesPerFrame / 2;
        while (taken < frames && !queue_.empty()) {
            WaveHeader* head = queue_.front();
            // Whole frames only: a bufferLength of 1000 bytes in stereo (4 bytes a frame) gives
            // 250 frames.
            const uint32_t headFrames = head->bufferLength / bytesPerFrame;
            const uint32_t offsetFrames = headOffset_ / bytesPerFrame;
            // Clamping the offset keeps the subtraction from wrapping; asking 300 frames of a
            // 250-frame head already at frame 200 takes 50.
            const uint64_t count =
                std::min<uint64_t>(frames - taken, headFrames - std::min(offsetFrames, headFrames));
            if (out != nullptr && count > 0) {
                // The render thread writes the ring while it plays, so the samples
                // are read as relaxed atomics (the writer stores them the same way).
                auto* samples = reinterpret_cast<int16_t*>(head->data + headOffset_);
                int16_t* target = out + taken * samplesPerFrame;
                // Atomic loads do not vectorise; unrolled, the loop spends its
                // instructions on the copying rather than on counting.
#pragma GCC unroll 8
                for (uint64_t i = 0; i < count * samplesPerFrame; ++i) {
                    target[i] =
                        std::atomic_ref<int16_t>(samples[i]).load(std::memory_order_relaxed);
                }
            }
            taken += count;
            headOffset_ += static_cast<uint32_t>(count * bytesPerFrame);
            // A head played to its end leaves the queue and is marked done, and the loop goes on
            // into the next header for the frames still owed.
            if (headOffset_ / bytesPerFrame >= headFrames) {
                queue_.pop_front();
                headOffset_ = 0;
                finishLocked(head, done);
            }
        }
        // The position moves only by the frames actually taken, so a dry queue stalls it rather
        // than letting it skip ahead.
        position_ += taken;
    }
    if (sink != nullptr) {
        for (WaveHeader* header : done) {
            sink->post(header);
        }
    }
    return taken;
}
