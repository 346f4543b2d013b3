// The sound card through RtAudio (ALSA, PulseAudio or JACK, whichever RtAudio
// finds first, or JACK alone). The stream runs from open to close; its callback
// plays the queue and fills with silence while paused or starved, or in the
// low-latency mode asks the render source for each block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/platform/queued_audio_backend.h"

class RtAudio;

class RtAudioBackend : public QueuedAudioBackend {
  public:
    enum class Api { any, jack };

    // bufferFrames: the device buffer of the low-latency mode. Thread: UI.
    explicit RtAudioBackend(Api api = Api::any, uint32_t bufferFrames = kDefaultCallbackFrames);
    ~RtAudioBackend() override;

    // Opens a stream of 1 or 2 channels (the mono mix on both) at `rate` when
    // the device offers it, else at the device's own rate (a JACK server's). A
    // device that cannot run a buffer that small runs at the size it chose,
    // said once on standard error; JACK imposes its own buffer size. With JACK the client is
    // "KorvaneApp" and its ports are connected to the system playback ports. Thread: UI.
    bool openCallback(int deviceId, uint32_t rate, AudioRenderSource* source) override;
    uint32_t callbackRate() override { return callbackRate_.load(); }
    uint32_t callbackFrames() override { return callbackFrames_.load(); }
    bool close() override;

    // True when the device (-1: the default output) exists and can play the
    // format at its rate. Never throws. Thread: UI.
    bool queryFormat(int deviceId, const WaveFormat& format) override;

    // Thread: device.
    int render(void* output, unsigned int frames);
    // The low-latency mode's callback. Thread: device (render).
    int renderFromSource(void* output, unsigned int frames, bool underflow);

  protected:
    bool onOpen(int deviceId, const WaveFormat& format) override;
    void onClose() override;

  private:
    bool ensureApi();
    void closeStream();

    Api api_;
    uint32_t bufferFrames_;
    std::unique_ptr<RtAudio> audio_;
    unsigned int channels_ = 1;
    AudioRenderSource* source_ = nullptr;
    std::vector<int16_t> monoBlock_;  // one callback's mix before it is spread on the channels
    std::atomic<uint32_t> callbackRate_{0};
    std::atomic<uint32_t> callbackFrames_{0};
};
