// One LV2 plug-in hosted through lilv for offline rendering: loaded from a
// bundle folder, instantiated with urid:map, a log that writes errors to
// standard error and keeps warnings for the owner to show, and a worker that does its work at once,
// inside the call that schedules it. Nothing runs on another thread, so the same input gives the
// same sound every time, which a render needs and a live host cannot offer.
//
// Every port is connected to a buffer of the host's own: control inputs hold
// the defaults of the plug-in's description until set, atom outputs get room
// for a block's events, ports the render does not feed get silence.
#pragma once

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/lv2kit/atom_sequence.h"
#include "tools/lv2kit/urid_map.h"
#include "tools/lv2kit/worker.h"

namespace lv2host {

// A MIDI channel message at a frame of the block it is handed in with.
struct MidiEvent {
    std::uint32_t frame = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t size = 3;
};

class PluginHost {
  public:
    // Loads the bundle folder, finds `uri` in it and instantiates it at `rate`
    // for blocks of at most `maxBlock` frames. Null with `error` set when the
    // folder is not a bundle, holds no such plug-in, the plug-in needs a feature
    // this host lacks, has no stereo audio output pair or MIDI input, or will
    // not instantiate (the plug-in's own reasons are on standard error).
    // Thread: owner, for every member.
    static std::unique_ptr<PluginHost> open(const std::string& bundle, const std::string& uri,
                                            double rate, std::uint32_t maxBlock,
                                            std::string& error);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Control input ports by symbol: false (and no change) for a symbol that
    // names none.
    bool setControl(const std::string& symbol, float value);
    bool hasControl(const std::string& symbol) const;
    // The value now, and the bounds of the plug-in's description (NaN where
    // it states none).
    float control(const std::string& symbol) const;
    float minimum(const std::string& symbol) const;
    float maximum(const std::string& symbol) const;

    void activate();
    void deactivate();
    bool active() const { return active_; }

    // One run() of `frames` frames (at most maxBlock; more are cut) with the
    // events on the MIDI input, into the two outputs; then the worker's answers
    // are handed back, as a host does at the end of its cycle. Events must be
    // in frame order, frames within the block.
    void run(std::uint32_t frames, const MidiEvent* events, std::size_t count, float* left,
             float* right);

    // Runs empty blocks until one schedules no work: the plug-in has taken in
    // every port value set so far (preparations included) before the first note.
    void settle();

    // What the plug-in logged as warnings so far, one entry a message without
    // its line break: a plug-in warns of what it works around (a sound set it
    // cannot play) and goes on, so they are not errors; the owner shows them.
    const std::vector<std::string>& warnings() const { return warnings_; }

  private:
    // Room for a block's MIDI: far more than the engine hands one plug-in.
    static constexpr std::size_t kSequenceBytes = 64 * 1024;
    // What an atom output may write in one block.
    static constexpr std::size_t kAtomOutputBytes = 64 * 1024;
    // Answers of one block: a setting of every key's two ports at once.
    static constexpr std::size_t kAnswerRoom = 4096;

    PluginHost();
    bool load(const std::string& bundle, const std::string& uri, double rate,
              std::uint32_t maxBlock, std::string& error);
    bool connectPorts(std::string& error);
    void prepareAtomBuffers();
    void deliverAnswers();

    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);

    struct Port {
        std::uint32_t index = 0;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* workerInterface_ = nullptr;
    bool active_ = false;
    std::uint32_t maxBlock_ = 0;

    lv2kit::UridMap urids_;
    LV2_Log_Log logFeature_{};
    // Work is done at once: an offline render waits for nothing, and the order
    // of the work and of the blocks is the same on every run.
    lv2kit::Worker worker_{lv2kit::Worker::Mode::atOnce, 0, kAnswerRoom};
    std::vector<LV2_Options_Option> options_;
    std::int32_t blockLength_[2] = {0, 0};  // min and max, for the options
    std::vector<LV2_Feature> featureList_;
    std::vector<const LV2_Feature*> features_;

    std::map<std::string, Port> controls_;
    std::vector<float> portValues_;  // one per port: control ports read from here
    std::uint32_t midiPort_ = UINT32_MAX;
    std::uint32_t leftPort_ = UINT32_MAX;
    std::uint32_t rightPort_ = UINT32_MAX;
    // 8-byte aligned atom buffers: the MIDI input, other atom inputs (empty),
    // atom outputs (refilled with their capacity before each run).
    lv2kit::AtomSequence midiSequence_{kSequenceBytes};
    std::vector<std::pair<std::uint32_t, lv2kit::AtomSequence>> atomInputs_;
    std::vector<std::pair<std::uint32_t, lv2kit::AtomSequence>> atomOutputs_;
    std::vector<std::uint32_t> controlOutputs_;
    std::vector<std::uint32_t> silentInputs_;  // audio and CV inputs
    std::vector<float> silence_;
    std::vector<std::pair<std::uint32_t, std::vector<float>>> scratch_;  // outputs nobody reads
    LV2_URID warningType_ = 0;
    // Mapped once: run() passes them every block.
    LV2_URID chunkType_ = 0;
    LV2_URID sequenceType_ = 0;
    LV2_URID midiType_ = 0;
    std::vector<std::string> warnings_;
};

}  // namespace lv2host
