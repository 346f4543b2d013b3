// An audio device whose play position the caller moves: tests and offline
// rendering advance it frame by frame and read what was played. In the
// low-latency mode the caller plays the device's callback instead, asking for
// blocks of its chosen size. Failures of single device steps can be switched
// on to exercise the error paths.
#pragma once

#include <cstdint>

#include "app/platform/queued_audio_backend.h"

class ManualAudioBackend : public QueuedAudioBackend {
  public:
    // Device steps that can be made to fail.
    struct Failures {
        bool query = false;
        bool open = false;
        bool prepare = false;
        bool unprepare = false;
        bool write = false;
        bool close = false;
    };

    // Plays `frames` frames (fewer when the queue runs dry or playback is
    // paused), copying them to out when it is not null. Returns the frames
    // played. Thread: owner.
    uint64_t advance(uint64_t frames, int16_t* out = nullptr) { return consume(frames, out); }

    // One callback of the low-latency mode: asks the render source for
    // `frames` frames into out. False when that mode is not open.
    // Thread: owner.
    bool callback(uint32_t frames, int16_t* out, bool late = false) {
        if (source_ == nullptr) {
            return false;
        }
        source_->renderBlock(out, frames, late);
        return true;
    }

    // The rate the device runs at in the low-latency mode, as a JACK server
    // imposes its own; 0 (the default) takes the rate asked for.
    // Thread: owner, before opening.
    void setDeviceRate(uint32_t rate) { deviceRate_ = rate; }
    // Whether the device offers the low-latency mode (off by default, as the
    // ring tests expect the queue). Thread: owner, before opening.
    void setCallbackMode(bool offered) { callbackOffered_ = offered; }

    bool openCallback(int /*deviceId*/, uint32_t rate, AudioRenderSource* source) override {
        if (!callbackOffered_ || failures_.open || source == nullptr || source_ != nullptr) {
            return false;
        }
        source_ = source;
        rate_ = deviceRate_ != 0 ? deviceRate_ : rate;
        return true;
    }
    uint32_t callbackRate() override { return source_ != nullptr ? rate_ : 0; }
    uint32_t callbackFrames() override { return source_ != nullptr ? kDefaultCallbackFrames : 0; }

    // Thread: owner, before the step runs.
    void setFailures(const Failures& failures) { failures_ = failures; }

    bool queryFormat(int deviceId, const WaveFormat& format) override {
        return !failures_.query && QueuedAudioBackend::queryFormat(deviceId, format);
    }
    bool prepare(WaveHeader& header) override {
        return !failures_.prepare && QueuedAudioBackend::prepare(header);
    }
    bool unprepare(WaveHeader& header) override {
        return !failures_.unprepare && QueuedAudioBackend::unprepare(header);
    }
    bool write(WaveHeader& header) override {
        return !failures_.write && QueuedAudioBackend::write(header);
    }
    bool close() override {
        if (source_ != nullptr) {
            source_ = nullptr;
            return !failures_.close;
        }
        // A failed close still closes, as a device handle is gone either way.
        const bool ok = QueuedAudioBackend::close();
        return ok && !failures_.close;
    }

  protected:
    bool onOpen(int deviceId, const WaveFormat& format) override { return !failures_.open; }

  private:
    Failures failures_;
    bool callbackOffered_ = false;
    AudioRenderSource* source_ = nullptr;
    uint32_t deviceRate_ = 0;
    uint32_t rate_ = 0;
};
