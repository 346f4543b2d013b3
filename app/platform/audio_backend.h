// The audio output that plays the wave ring: a queue of equal buffers played in
// order, each finished buffer handed to a notification sink, and a count of the
// frames played. Implementations: the sound card through RtAudio, a null device
// that consumes in real time, a WAV recorder, and a manually driven device for
// tests. KORVANE_AUDIO chooses among them. A device with a callback of its own
// can also run without the queue: each callback asks a render source for
// exactly the frames it is about to play (the low-latency mode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/wave_format.h"

// What a device asks for each block in the low-latency mode.
class AudioRenderSource {
  public:
    virtual ~AudioRenderSource() = default;
    // Fills `frames` mono 16-bit frames that the device plays next. late: the
    // device ran out of sound before this block (an underrun). Allocates
    // nothing and never waits on anything slow. Thread: device (render).
    virtual void renderBlock(int16_t* mono, uint32_t frames, bool late) = 0;
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // Whether the device can play the format. Thread: UI.
    virtual bool queryFormat(int deviceId, const WaveFormat& format) = 0;
    // Opens the device; finished buffers go to sink. Fails when already open.
    // Thread: UI.
    virtual bool open(int deviceId, const WaveFormat& format, WaveNotificationSink* sink) = 0;
    // Closes the device; buffers still queued are dropped without notification
    // (reset first to get them back). True when it was not open. Thread: UI.
    virtual bool close() = 0;
    // Marks a header usable by the device. Needs an open device and a buffer.
    // Thread: UI.
    virtual bool prepare(WaveHeader& header) = 0;
    // Releases a prepared header; fails while it is still queued. Thread: UI.
    virtual bool unprepare(WaveHeader& header) = 0;
    // Appends a prepared header to the play queue. Thread: UI.
    virtual bool write(WaveHeader& header) = 0;
    // Holds playback; the queue and the position stay. Thread: UI.
    virtual bool pause() = 0;
    // Resumes playback after pause. Thread: UI.
    virtual bool restart() = 0;
    // Stops playback, marks every queued buffer done and hands it to the sink,
    // and sets the position to 0. Thread: UI.
    virtual bool reset() = 0;
    // Frames played since the device was opened (or last reset); 0 when closed.
    // Thread: any.
    virtual uint64_t position() = 0;
    // Whether the device is open. Thread: any.
    virtual bool isOpen() = 0;

    // Opens the device in the low-latency mode: its callback asks source for
    // every block, no buffers are queued. The device runs at `rate` where it
    // can, otherwise at its own rate (callbackRate tells which). close() ends
    // the mode. False for backends without a callback of their own (null, wav)
    // and when the device fails. Thread: UI.
    virtual bool openCallback(int /*deviceId*/, uint32_t /*rate*/, AudioRenderSource* /*source*/) {
        return false;
    }
    // The rate and the buffer of the low-latency mode while it is open, else 0.
    // Thread: any.
    virtual uint32_t callbackRate() { return 0; }
    virtual uint32_t callbackFrames() { return 0; }
};

// What KORVANE_AUDIO names: the real device (unset or empty), "jack" (the
// real device through the JACK server), "null" or "wav:PATH". Any other text
// is an invalid choice. bufferFrames is the device buffer of the low-latency
// mode, from KORVANE_BUFFER.
// The low-latency mode's device buffer when nothing else is asked for: 5.8 ms
// at 44.1 kHz.
inline constexpr uint32_t kDefaultCallbackFrames = 256;

struct AudioBackendChoice {
    enum class Kind { device, jack, null, wav, invalid };
    Kind kind = Kind::device;
    std::string wavPath;
    uint32_t bufferFrames = kDefaultCallbackFrames;
};

// Parses a KORVANE_AUDIO value (null pointer = unset). Thread: any.
AudioBackendChoice parseAudioBackendChoice(const char* text);
// A KORVANE_BUFFER value: frames 16..8192, anything else (named on standard
// error) or unset gives 256. Thread: any.
uint32_t parseAudioBufferFrames(const char* text);

// Creates the backend for a choice. An invalid choice gives a device that
// supports no format, so opening it reports that no usable device exists; the
// bad value is named on standard error. Thread: any.
std::unique_ptr<AudioBackend> createAudioBackend(const AudioBackendChoice& choice);

// Creates the backend that KORVANE_AUDIO chooses. Thread: any.
std::unique_ptr<AudioBackend> createAudioBackendFromEnvironment();
