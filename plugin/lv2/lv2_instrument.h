// The instrument as an LV2 plug-in: an adapter from ports, atom MIDI and the
// LV2 worker to the instrument's core (plugin/engine). Every key is prepared
// from ports of its own and plays its own treated copy of its zone's recording,
// so its neighbours never change with it.
//
// It plays with the sustain, sostenuto and soft pedals and steals voices when
// all sound; the polyphony port sets how many of its 128 voices are in use.
//
// Threads, as LV2 defines them:
// - instantiate and the destructor: the host's instantiation thread;
// - connectPort, activate, run, workResponse: the audio thread, one at a time;
// - work: the worker thread, perhaps while run() runs. It reads only the sample
//   set, which no one changes after loading, and what its job message carries;
// - midnam and model: the host's own thread (its UI or main thread), perhaps
//   while run() runs. They read only the key names run() publishes in atomics.
// run() and workResponse() allocate nothing, take no lock and touch no file:
// every treatment is built on the worker and every old copy is freed there.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin/engine/synth.h"
#include "plugin/lv2/key_jobs.h"
#include "plugin/lv2/key_names.h"
#include "plugin/lv2/midnam.h"
#include "plugin/lv2/port_values.h"
#include "plugin/samples/sample_set.h"

class Lv2Instrument {
  public:
    static constexpr const char* kUri = "urn:korvane:lv2:piano";

    // The instrument with the sample set of `bundlePath`/SampleData, or null
    // after a message through the host's log (stderr without one) when the host
    // lacks urid:map or work:schedule, the rate is unusable, or the sample set
    // is missing or damaged (the message names the file). Thread: instantiation.
    static std::unique_ptr<Lv2Instrument> create(double rate, const char* bundlePath,
                                                 const LV2_Feature* const* features);
    ~Lv2Instrument();
    Lv2Instrument(const Lv2Instrument&) = delete;
    Lv2Instrument& operator=(const Lv2Instrument&) = delete;

    // Thread: audio.
    void connectPort(std::uint32_t port, void* data);
    void activate();
    void run(std::uint32_t frames);
    LV2_Worker_Status workResponse(std::uint32_t size, const void* body);

    // Thread: worker.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           std::uint32_t size, const void* data);

    // The MIDNAM document naming every key as it sounds now, and its model: texts
    // of the C allocator for the host to hand to freeText, or null when memory
    // runs out. Thread: the host's (any but the audio thread's run()).
    char* midnam() const;
    char* model() const;
    static void freeText(char* text);

    // The voices every instance is made with: all 128, kPolyphonyDefault in use.
    static VoiceOptions voiceOptions();

  private:
    Lv2Instrument() = default;
    bool load(double rate, const std::string& bundlePath);

    // Audio thread: the port changes of this block.
    void readSettingPorts();
    void readKeyPorts();
    void selectProgram(int program);
    void scheduleKeyJobs();
    void sendRetired();
    void retire(WaveSample* recording);
    void renderMidi(std::uint32_t frames);
    // Publishes the name of `key` as it now sounds; a change asks the host
    // for the document again at the next block.
    void publishKeyName(int key, PreparationMethod method, float strength);

    // The recording `key` plays clean in `program`. Thread: any.
    const WaveSample& zoneRecording(int program, int key) const;

    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    const midnam::UpdateFeature* midnamUpdate_ = nullptr;  // optional
    LV2_Log_Logger logger_{};
    LV2_URID midiEvent_ = 0;
    LV2_URID frameTime_ = 0;

    std::array<const float*, lv2ports::kPortCount> controls_{};
    const LV2_Atom_Sequence* midiIn_ = nullptr;
    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;

    SampleSet sampleSet_;
    Synth synth_{voiceOptions()};

    // The settings last taken in from the ports (audio thread). Each is applied
    // when its port changes, so a controller 7 or a bend-range RPN holds until
    // the host moves the port again.
    float volumeGain_ = -1.0f;  // never a port's gain: the first run() applies it
    int bendRange_ = -1;
    int program_ = 0;
    int polyphony_ = lv2ports::kPolyphonyDefault;

    // Each key's treatment as it sounds, packed (keynames::packTreatment):
    // written by the audio thread, read by midnam() on the host's.
    std::array<std::atomic<std::uint32_t>, lv2ports::kKeyCount> keyNames_{};
    bool keyNamesChanged_ = false;  // audio thread: ask the host at the next block
    std::string model_;             // unique to the instance, fixed at instantiation

    // A key's treatment: what was last asked of the worker for it, and what the
    // ports ask now.
    struct Request {
        PreparationMethod method = PreparationMethod::kNone;
        float strength = lv2ports::kStrengthDefault;
        int program = 0;
        bool operator==(const Request& other) const;
    };
    struct KeyState {
        Request wanted;
        Request requested;
        std::uint32_t sequence = 0;  // of the latest job; older results are stale
        bool inFlight = false;       // one job per key at a time: automation coalesces
    };
    std::array<KeyState, lv2ports::kKeyCount> keys_{};

    // Copies taken out of play, waiting for run() to hand them to the worker
    // (workResponse() schedules nothing itself) or for room in its queue.
    static constexpr int kRetiredCapacity = 1024;
    std::array<WaveSample*, kRetiredCapacity> retired_{};
    int retiredCount_ = 0;

    // One block's messages for the core; a block with more MIDI events is
    // rendered in parts.
    static constexpr int kMessageCapacity = 1024;
    std::array<MidiMessage, kMessageCapacity> messages_{};
};
