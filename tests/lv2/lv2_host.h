// A test host on lilv, as a DAW runs an LV2 plug-in: the plug-in found through
// LV2_PATH (or a bundle given by path), instantiated with urid:map, a log that
// keeps every message, and a worker that runs scheduled work on a thread of its
// own; MIDI goes in as atom events at their frames, and the worker's answers
// are handed back after each run, as a host does at the end of its cycle. The
// atom output (notify) is connected on request, with the room a test gives it;
// the control port gets the messages a test sends, and patch_out is always
// connected with room for a few messages. The state is saved to a folder and
// restored through lilv, with the map-path features lilv offers.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/lv2kit/atom_sequence.h"
#include "tools/lv2kit/urid_map.h"
#include "tools/lv2kit/worker.h"

namespace lv2test {

constexpr const char* kPluginUri = "urn:korvane:lv2:piano";
// The sound_set port's values.
constexpr float kConcertSoundSet = 0.0f;
constexpr float kClassicSoundSet = 1.0f;

// One lilv world. Without a bundle it loads everything on LV2_PATH; with one,
// only that bundle (folder path with or without a trailing slash).
class World {
  public:
    explicit World(const std::string& bundle = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* world() const { return world_; }
    // The plug-in, or null when the world does not know it.
    const LilvPlugin* plugin() const;

  private:
    LilvWorld* world_ = nullptr;
};

// A MIDI event at a frame of its block. `type` 0 means midi:MidiEvent;
// `claimedSize` above 0 replaces the body size written into the sequence.
struct Event {
    std::int64_t frame = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t type = 0;
    std::uint32_t claimedSize = 0;
};

// Three-byte channel message at `frame`.
Event midi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// An event the plug-in wrote to an output sequence: its frame and its atom,
// header included.
struct OutputEvent {
    std::int64_t frame = 0;
    std::vector<std::uint8_t> atom;
};

// An output sequence as run() left it.
struct OutputSequence {
    std::uint32_t type = 0;  // of the atom header
    std::uint32_t size = 0;  // the body's, as written
    std::vector<OutputEvent> events;
};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const Stereo& other) const = default;
};

class Host {
  public:
    // Instantiates and activates the plug-in; ok() says whether that worked.
    // The host offers MIDNAM's update feature unless told not to.
    Host(const World& world, double rate = 44100.0, bool offerMidnamUpdate = true);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const { return instance_ != nullptr; }
    std::vector<std::string> messages();
    std::uint32_t map(const char* uri) { return urids_.map(uri); }
    const LV2_URID_Map& uridMap() const { return *urids_.mapFeature(); }

    // Port values by symbol; the defaults of the plug-in's description at
    // first, but for sound_set: classic.
    void setControl(const std::string& symbol, float value);
    float control(const std::string& symbol) const;
    std::uint32_t portIndex(const std::string& symbol) const;

    // The unit written into midi_in's sequence header from the next run() on:
    // 0 (frames, as at first), a URID, or whatever a careless host leaves there.
    void setMidiUnit(std::uint32_t unit) { midiUnit_ = unit; }

    // Messages for the control port in the next run() (their `type` must be set).
    void sendControl(const Event& event) { control_.push_back(event); }
    // The events run() has written to patch_out since the last call.
    std::vector<OutputEvent> takePatchOut();

    // The state through lilv: ports and properties saved as `folder`/state.ttl
    // (files the state names are copied or linked there), and restored from
    // there or from a preset of the plug-in by label. False when lilv cannot
    // make, save or load the state.
    bool saveState(const std::string& folder);
    bool restoreState(const std::string& folder);
    bool restorePreset(const std::string& label);
    // Port values are left alone: for restores made while run() runs.
    bool restoreStateWithoutPorts(const std::string& folder);

    // The instance and one of its interfaces (null when it has none), for
    // calls a test makes directly.
    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
    const void* extensionData(const char* uri) const {
        return lilv_instance_get_extension_data(instance_, uri);
    }

    // One run() of `frames` frames with `events` on midi_in, then the worker's
    // answers that have arrived. Allocations of run() and of the answers' handling
    // are counted into lastAllocations().
    Stereo run(std::uint32_t frames, const std::vector<Event>& events = {});
    long lastAllocations() const { return lastAllocations_; }

    // From the next run() on, the notify port gets a buffer with room for
    // `capacity` bytes of sequence body, as a host states it in the atom's size;
    // std::nullopt leaves it unconnected (as at first). run() throws if the
    // plug-in writes beyond that room.
    void connectNotify(std::optional<std::uint32_t> capacity);
    // What the last run() wrote to notify (nothing when unconnected).
    const OutputSequence& notified() const { return notified_; }

    // Runs empty blocks until the worker has nothing left and every answer is in.
    void settle();

    // While held, the worker takes no job (to look at blocks rendered before it answers).
    void holdWorker(bool held);
    void waitForWorker();

    // MIDNAM, as a host's UI thread asks for it: the document and the model
    // (empty when the plug-in offers none), and how often the plug-in has asked
    // the host to read the document again.
    std::string midnamDocument();
    std::string midnamModel();
    int midnamUpdates() const { return midnamUpdates_; }

  private:
    int deliverAnswers();
    void readNotify();
    void readPatchOut();
    bool restore(LilvState* state, bool ports = true);
    void writeSequence(lv2kit::AtomSequence& buffer, const std::vector<Event>& events,
                       std::uint32_t unit = 0);

    lv2kit::UridMap urids_;
    // Jobs run on a thread of the worker's own, as in a DAW.
    lv2kit::Worker worker_{lv2kit::Worker::Mode::ownThread, 4096, 4096};
    // Hands an answer to the plug-in; made once, so a run() allocates nothing for it.
    lv2kit::Worker::Answer answer_;
    // The MIDNAM records, written here from the extension's description as a
    // host's own header has them.
    struct MidnamUpdate {
        void* handle;
        void (*update)(void* handle);
    };
    struct MidnamInterface {
        char* (*midnam)(LV2_Handle instance);
        char* (*model)(LV2_Handle instance);
        void (*free)(char* text);
    };
    MidnamUpdate midnamUpdateFeature_{};
    std::atomic<int> midnamUpdates_{0};
    using MidnamQuery = char* (*)(LV2_Handle instance);
    std::string midnamText(MidnamQuery MidnamInterface::*query);
    struct LogHandle;
    std::unique_ptr<LogHandle> log_;
    std::vector<LV2_Feature> featureList_;
    std::vector<const LV2_Feature*> features_;

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* workerInterface_ = nullptr;
    std::vector<float> controls_;
    std::map<std::string, std::uint32_t> symbols_;
    lv2kit::AtomSequence sequence_{8192 * 8};
    lv2kit::AtomSequence controlSequence_{8192 * 8};
    std::vector<Event> control_;
    std::optional<std::uint32_t> controlPort_;
    std::optional<std::uint32_t> patchOutPort_;
    std::vector<std::uint64_t> patchOutBuffer_;
    std::vector<OutputEvent> patchOut_;
    std::uint32_t midiPort_ = 0;
    std::uint32_t midiUnit_ = 0;
    std::uint32_t leftPort_ = 0;
    std::uint32_t rightPort_ = 0;
    std::optional<std::uint32_t> notifyPort_;
    std::optional<std::uint32_t> notifyCapacity_;
    std::vector<std::uint64_t> notifyBuffer_;  // 8-byte aligned, with a guard after the room
    OutputSequence notified_;
    long lastAllocations_ = 0;
};

}  // namespace lv2test
