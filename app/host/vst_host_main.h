// The host engine: 16 plug-in slots (one per MIDI channel), MIDI messages
// stamped with frame offsets on the output time line, and a render thread that
// every period hands the waiting events to the plug-ins, lets them render,
// mixes them to mono 16-bit and writes the result into the wave ring ahead of
// the play position. In the low-latency mode the device's callback takes the
// render thread's place and renders straight into the device's buffer, with no
// ring and no latency in front of the sound.
//
// One lock serialises the event store against a pass's flush-and-reset and
// every call into a plug-in against the pass, except setParameter. It admits
// waiters in arrival order, so a long series of calls from the UI delays one
// pass by at most one call. setParameter runs outside it: a treatment
// (Effect Range) rewrites a sample for several milliseconds, which made a pass
// late while a file played, and VST 2 plug-ins must accept parameter changes
// during their render call anyway (hosts send them from their UI thread). A
// second lock keeps the slot's plug-in loaded during setParameter; loading and
// unloading take both. Messages are shown after the locks are released.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/host/fair_mutex.h"
#include "app/host/host_event_store.h"
#include "app/host/host_mix.h"
#include "app/host/plugin_slots.h"
#include "app/host/render_drive.h"
#include "app/host/ring_position.h"
#include "app/host/vst_plugin.h"
#include "app/host/wave_out.h"
#include "app/platform/audio_backend.h"
#include "app/platform/wave_format.h"
#include "plugin/vst/aeffect.h"

class CVstHostMain : public AudioRenderSource {
  public:
    static constexpr int32_t kSlotCount = kPluginSlotCount;
    static constexpr int32_t kEventsPerPlugin = 1024;
    static constexpr float kSampleRate = 44100.0f;

    // owner receives the device's finished buffers and must hand each to
    // onWaveBufferDone on its own thread. backend null: the device that
    // KORVANE_AUDIO chooses. `format` is what the ring holds and the device
    // plays: 16-bit PCM or 32-bit float (format tag 3), one or two channels, at
    // its rate, at which the plug-ins then render; the default, mono 16-bit at
    // 44.1 kHz, is the only one the sound card devices take. Thread: UI.
    CVstHostMain(WaveNotificationSink* owner, int32_t deviceId, int32_t bufferBytes,
                 int32_t bufferCount, int32_t latencyMs, int32_t periodMs,
                 std::unique_ptr<AudioBackend> backend = nullptr,
                 const WaveFormat& format = WaveFormat{});
    CVstHostMain(const CVstHostMain&) = delete;
    CVstHostMain& operator=(const CVstHostMain&) = delete;
    // Stops, then closes the plug-ins still loaded. Thread: UI.
    virtual ~CVstHostMain();

    // Loads a plug-in library into a slot (0..15), replacing what was there.
    // Events waiting for the next pass are discarded. 1 on success, 0 on
    // failure (reported). Thread: UI.
    int loadPlugin(int32_t slot, const std::string& path);
    // As loadPlugin, with an instance that lives in the program (see
    // CVstPlugin::attach); it must outlive the slot. Thread: UI.
    int attachPlugin(int32_t slot, AEffect* effect);
    // Thread: UI for the slot operations; an empty or invalid slot does nothing.
    void unloadPlugin(int32_t slot);
    void resumePlugin(int32_t slot);
    void suspendPlugin(int32_t slot);
    void setPluginProgram(int32_t slot, int32_t program);
    void setPluginParameter(int32_t slot, int32_t index, float value);

    // Queues a MIDI short message for the slot of its channel, at the output
    // frame that the device will play one latency from now (in the low-latency
    // mode: at the first frame of the next callback). Only the low 8 bits of
    // each argument are used. Thread: any (UI, playback, timer, input).
    void sendMidiMessage(int status, int data1, int data2);

    // Opens the device and starts playing; with RenderDrive::thread also starts
    // the render thread. With RenderDrive::device the plug-ins are switched to
    // the device's rate. False when a device step failed (reported); the device
    // is then closed again. Thread: UI.
    bool start(RenderDrive drive = RenderDrive::thread);
    // Ends the render thread (returns after its last pass), then resets and
    // closes the device. Thread: UI.
    void stop();
    // Hands a finished buffer back to the device while running. Thread: UI (the
    // owner of the buffers).
    void onWaveBufferDone(WaveHeader* header);

    // One pass: render up to one latency ahead of the play position, in blocks
    // of at most blockFrames, and write it into the ring. Thread: render (the
    // caller with RenderDrive::caller).
    void renderPass();

    // One callback of the low-latency mode: the waiting messages at the first
    // frame, the plug-ins rendered for exactly `frames` frames (in pieces of at
    // most blockFrames), the mix in mono. Waits only for the engine lock, which
    // no one holds across file I/O, a filter or an allocation; allocates
    // nothing. Silence before start has finished. Thread: device (render).
    void renderBlock(int16_t* mono, uint32_t frames, bool late) override;
    // Whether the device's callback drives the passes. Thread: any.
    bool isCallbackDriven() const { return callbackMode_.ready(); }
    // The rate the plug-ins render at: the device's in the low-latency mode.
    // Thread: UI.
    float sampleRate() const { return sampleRate_; }

    // Factor applied to the mix. Thread: any.
    std::atomic<double> outputGain{1.0};

    // The plug-in in a slot, or null. The pointer stays valid until the slot is
    // unloaded; calls through it bypass the engine lock, so only observe.
    // Thread: UI.
    CVstPlugin* plugin(int32_t slot);

    // Observers. Thread: any.
    int32_t latencyFrames() const { return latencyFrames_; }
    int32_t blockFrames() const { return blockFrames_; }
    int32_t periodMs() const { return periodMs_; }
    bool isRunning() const { return running_.load(); }
    int32_t pluginCount();
    int32_t eventCapacity();
    int32_t eventCount();
    uint32_t renderedFrame();
    const WaveFormat& format() const { return format_; }
    CWaveOut& device() { return *device_; }
    // Longest wait of a pass for the engine lock since the last reset.
    std::chrono::nanoseconds longestRenderLockWait() const { return lateness_.longestLockWait(); }
    void resetRenderLockWait() { lateness_.resetLockWait(); }
    // Passes that found the device already past the rendered position: the
    // render thread had fallen more than one latency behind, so frames played
    // as silence and a message stamped meanwhile may sound late. The lag of
    // the first pass after start is not counted. In the low-latency mode: the
    // callbacks after an underrun of the device or that took longer than the
    // block they rendered lasts. Never reset.
    uint64_t latePasses() const { return lateness_.latePasses(); }
    // Of those, the callbacks that took longer than their block lasts: the
    // engine's own lateness, where an underrun may also come from the device.
    uint64_t slowCallbacks() const { return lateness_.slowCallbacks(); }

  private:
    static bool validSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }
    // loadPlugin and attachPlugin: `open` readies the new plug-in.
    int installPlugin(int32_t slot, const std::function<bool(CVstPlugin&)>& open);
    void renderLoop();
    // Under the engine lock, during a pass.
    void silencePlayed(uint32_t played);
    // Hands the events of frames [from, from + frames) to the plug-ins, runs
    // them and mixes the piece into mix_.
    void renderPiece(int32_t from, int32_t frames, bool first);
    // Under both locks: every plug-in at this rate. Thread: UI.
    void useSampleRate(float rate);

    WaveFormat format_{};
    std::unique_ptr<CWaveOut> device_;
    std::unique_ptr<CRingPosition> renderedPosition_;
    std::unique_ptr<CRingPosition> targetPosition_;
    PluginSlots slots_;
    int32_t pluginCount_ = 0;
    HostMix mix_;
    int32_t blockFrames_ = 0;
    int32_t deviceId_;
    int32_t bufferBytes_;
    int32_t bufferCount_;
    int32_t periodMs_;
    int32_t latencyFrames_ = 0;
    uint32_t silencedFrame_ = 0;  // the device has played up to here, cleared
    WaveNotificationSink* owner_;
    std::atomic<bool> running_{false};
    CallbackMode callbackMode_;
    float sampleRate_ = kSampleRate;
    HostEventStore events_;

    FairMutex engineLock_;
    std::mutex parameterLock_;  // taken before engineLock_ where both are held
    std::thread renderThread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    RenderLateness lateness_;
};
