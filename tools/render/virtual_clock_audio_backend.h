// An audio device that plays by a timer service's clock: its position is the
// clock's time since open in frames, exactly, so MIDI messages stamped between
// two render passes land on the frame the clock says. The owner takes the
// played frames out with playUpTo, before each pass, as a sound card would
// have played them.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/platform/queued_audio_backend.h"
#include "app/platform/timer_service.h"

class VirtualClockAudioBackend final : public QueuedAudioBackend {
  public:
    // The clock must outlive the device. Thread: any.
    explicit VirtualClockAudioBackend(const TimerService& clock) : clock_(clock) {}

    // Frames of the clock since the device opened; 0 while closed. Thread: any.
    uint64_t position() override;

    // The position the device has at clock time `ms` (not before its opening).
    // Thread: any.
    uint64_t frameAt(uint64_t ms) const;

    // Plays from the queue up to `frame`, `maxFrames` at most, copying them to
    // out (wordsPerFrame() 16-bit words each); frames the queue cannot supply
    // are silence, as on a device that ran dry. Returns the frames played.
    // Thread: owner.
    uint64_t playUpTo(uint64_t frame, int16_t* out, uint64_t maxFrames);

    // Frames handed out by playUpTo since the device opened. Thread: owner.
    uint64_t played() const { return played_; }

    // The open format's rate and frame size in 16-bit words. Thread: owner.
    uint32_t rate() const { return rate_.load(); }
    uint32_t wordsPerFrame() const { return words_; }

  protected:
    // 32-bit floats as well: the frames only go on to a file.
    bool accepts(const WaveFormat& format) const override;
    bool onOpen(int deviceId, const WaveFormat& format) override;

  private:
    const TimerService& clock_;
    std::atomic<uint64_t> openMs_{0};
    std::atomic<uint32_t> rate_{0};
    uint64_t played_ = 0;
    uint32_t words_ = 1;
};
