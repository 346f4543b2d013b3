// The instrument as an LV2 plug-in: an adapter from ports, atom MIDI and the
// LV2 worker to the instrument's core (plugin/engine). Every key is prepared
// from ports of its own and plays its own treated copy of its zone's recording,
// so its neighbours never change with it.
//
// It plays with the sustain, sostenuto and soft pedals and steals voices when
// all sound; the polyphony port sets how many of its 128 voices are in use,
// and the resonance port how loud the strings of the other keys answer.
//
// Threads, as LV2 defines them:
// - instantiate and the destructor: control (LV2's instantiation thread);
// - connectPort, activate, run, workResponse: render (LV2's audio thread), one
//   at a time;
// - work: worker, perhaps while run() runs. It reads only the sample
//   set, which no one changes after loading, and what its job message carries;
// - midnam and model: control (the host's UI or main thread), perhaps while
//   run() runs. They read only the key names run() publishes in atomics.
// run() and workResponse() allocate nothing, take no lock and touch no file:
// every treatment is built on the worker and every old copy is freed there.
// At the end of each block run() tells the notify port which keys sound and
// where the pedals are, when either has changed (plugin/lv2/notify_message.h).
//
// Tunings: a patch:Set of the scale or keymap parameter (on the control port,
// or on midi_in for hosts that send everything to their control-designated
// port) asks the worker to read the file; the worker parses it and answers
// with it, or logs why not, and run() puts it in play at the next block. The
// table of every key's pitch is rebuilt on render from the files in play and
// the reference pitch and stretch ports: that takes microseconds and
// allocates nothing, and a port move then sounds in the very block it
// arrives. patch_out announces the files in play.
// - save: the host's state thread, perhaps while run() and work() run. It
//   reads the files in play under freeLock_, which the worker holds while it
//   frees what run() let go, so none is freed under it; run() never takes it.
// - restore: any thread but render, perhaps while run() runs (the bundle
//   declares state:threadSafeRestore). It reads and parses everything itself and
//   hands run() the result through one atomic exchange; run() takes it at the
//   start of a block and sends what it replaces to the worker to free, and a
//   result run() never took is freed by the next restore or the destructor.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plugin/concert/concert_set.h"
#include "plugin/engine/synth.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/key_jobs.h"
#include "plugin/lv2/key_names.h"
#include "plugin/lv2/midnam.h"
#include "plugin/lv2/notify_message.h"
#include "plugin/lv2/patch_messages.h"
#include "plugin/lv2/port_values.h"
#include "plugin/lv2/tuning_jobs.h"
#include "plugin/samples/sample_set.h"

class Lv2Instrument {
  public:
    static constexpr const char* kUri = keyboard::kPluginUri;

    // The instrument with the sample set of `bundlePath`/SampleData, or null
    // after a message through the host's log (stderr without one) when the host
    // lacks urid:map or work:schedule, the rate is unusable, or the sample set
    // is missing or damaged (the message names the file). Thread: control.
    static std::unique_ptr<Lv2Instrument> create(double rate, const char* bundlePath,
                                                 const LV2_Feature* const* features);
    ~Lv2Instrument();
    Lv2Instrument(const Lv2Instrument&) = delete;
    Lv2Instrument& operator=(const Lv2Instrument&) = delete;

    // Thread: render.
    void connectPort(std::uint32_t port, void* data);
    void activate();
    void run(std::uint32_t frames);
    LV2_Worker_Status workResponse(std::uint32_t size, const void* body);

    // Thread: worker.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           std::uint32_t size, const void* data);

    // The instrument's state: the tuning files, their paths and contents.
    // Thread: save: control or any but render; restore: any but render, also
    // while run() runs.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          std::uint32_t flags, const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             std::uint32_t flags, const LV2_Feature* const* features);

    // The MIDNAM document naming every key as it sounds now, and its model: texts
    // of the C allocator for the host to hand to freeText, or null when memory
    // runs out. Thread: control (never from run()).
    char* midnam() const;
    char* model() const;
    static void freeText(char* text);

    // The voices every instance is made with: all 128, kPolyphonyDefault in use.
    static VoiceOptions voiceOptions();

  private:
    Lv2Instrument() = default;
    bool load(double rate, const std::string& bundlePath);
    // Reads the concert set if the bundle has one; says why not, once, if it cannot.
    void loadConcert(const std::string& directory);

    // The port changes of this block. Thread: render.
    void readSettingPorts();
    void readKeyPorts();
    void selectProgram(int program);
    void scheduleKeyJobs();
    void sendRetired();
    void retire(WaveSample* recording);
    void renderMidi(std::uint32_t frames);
    // Asks the worker to log why a host's input goes unheard, the first time
    // it happens to this instance; what the queue has no room for waits for
    // the next block.
    void reportOnce(HostInputFault fault);
    void sendReports();
    void notifySoundingKeys(std::uint32_t frames);
    // Publishes the name of `key` as it now sounds; a change asks the host
    // for the document again at the next block.
    void publishKeyName(int key, PreparationMethod method, float strength);

    // Tunings (lv2_tuning.cpp). Thread: render, but for the worker's.
    void takeRestoredTuning();
    void readTuningPorts();
    void readControlPort();
    void readPatchMessage(LV2_URID type, const void* body, std::uint32_t size);
    void requestTuningFile(TuningFileKind kind, std::string_view path);
    void scheduleTuningLoads();
    // Puts `file` (null: none) in play as the file of `kind`; the old one goes
    // to the worker.
    void putTuningFile(TuningFileKind kind, TuningFile* file);
    void rebuildTuning();
    void retireTuning(TuningFile* file, RestoredTuning* restored);
    LV2_Worker_Status tuningResponse(std::uint32_t size, const void* body);
    void writePatchOut();
    // Thread: worker.
    void logFault(HostInputFault fault);
    LV2_Worker_Status loadTuningFile(LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle, const TuningLoadJob& job);
    void freeTuning(const TuningFreeJob& job);

    // The recording `key` plays clean in `program`. Thread: any.
    const WaveSample& zoneRecording(int program, int key) const;

    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    const midnam::UpdateFeature* midnamUpdate_ = nullptr;  // optional
    LV2_Log_Logger logger_{};
    LV2_URID midiEvent_ = 0;
    LV2_URID beatTime_ = 0;
    LV2_URID sequenceType_ = 0;
    lv2notify::Urids notifyUrids_{};

    std::array<const float*, lv2ports::kPortCount> controls_{};
    const LV2_Atom_Sequence* midiIn_ = nullptr;
    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;

    // The set last written to notify (render). Until a message has found
    // room after activate(), one is owed whatever the set.
    lv2notify::SoundingKeys notified_{};
    lv2notify::Pedals notifiedPedals_{};
    bool notifyOwed_ = true;
    // The last tuning file that did not load, owed to notify until it fits.
    lv2notify::TuningFailure failure_{};
    bool failureOwed_ = false;

    SampleSet sampleSet_;
    // The concert grand, read at instantiation from `bundle`/ConcertData; when
    // it cannot be read the instance says why once and plays the classic set.
    std::shared_ptr<const concert::ConcertSet> concertSet_;
    Synth synth_{voiceOptions()};

    // The settings last taken in from the ports (render). Each is applied
    // when its port changes, so a controller 7 or a bend-range RPN holds until
    // the host moves the port again.
    float volumeGain_ = -1.0f;  // never a port's gain: the first run() applies it
    int bendRange_ = -1;
    int program_ = 0;
    int polyphony_ = lv2ports::kPolyphonyDefault;
    bool playsConcert_ = false;
    float width_ = -1.0f;  // never a port's value: the first run() applies it

    // Each key's treatment as it sounds, packed (keynames::packTreatment):
    // written on render, read by midnam() on control.
    std::array<std::atomic<std::uint32_t>, lv2ports::kKeyCount> keyNames_{};
    bool keyNamesChanged_ = false;  // render: ask the host at the next block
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
        // The ports' values when last read, as bits: a key whose ports and
        // program are as they were is not worked out again each block.
        std::uint32_t seenTreatment = 0;
        std::uint32_t seenStrength = 0;
        int seenProgram = -1;
    };
    std::array<KeyState, lv2ports::kKeyCount> keys_{};

    // Copies taken out of play, waiting for run() to hand them to the worker
    // (workResponse() schedules nothing itself) or for room in its queue.
    static constexpr int kRetiredCapacity = 1024;
    std::array<WaveSample*, kRetiredCapacity> retired_{};
    int retiredCount_ = 0;

    // Tunings. The files in play, owned by render; savedFiles_ shows them to
    // save(), and freeLock_ keeps the worker from freeing one while save()
    // reads it.
    const LV2_Atom_Sequence* control_ = nullptr;
    LV2_Atom_Sequence* patchOut_ = nullptr;
    lv2patch::Urids patchUrids_{};
    std::array<TuningFile*, 2> tuningFiles_{};
    std::array<std::atomic<const TuningFile*>, 2> savedFiles_{};
    std::mutex freeLock_;
    std::atomic<RestoredTuning*> restored_{nullptr};
    float referencePitch_ = lv2ports::kReferencePitchDefault;
    float stretch_ = lv2ports::kStretchDefault;
    // Each kind's count of requests (patch:Set and restores); an answer of the
    // worker to an older one is stale.
    std::array<std::uint32_t, 2> tuningRequests_{};
    // A file to read that the worker's queue had no room for yet.
    std::array<TuningLoadJob, 2> loadJobs_{};
    std::array<bool, 2> loadOwed_{};
    // patch:Set messages owed to patch_out, per kind: a change, or a failed
    // request the host may already show, told whatever the value.
    std::array<bool, 2> announceOwed_{};
    // What is in play, told after activation and in answer to patch:Get only
    // where it is a file's name: a host's field starts empty, and some hosts
    // (Qtractor) keep a path's terminating NUL and show "no file" as a glyph.
    std::array<bool, 2> announceNamed_{true, true};
    static constexpr int kRetiredTuningCapacity = 64;
    std::array<TuningFreeJob, kRetiredTuningCapacity> retiredTuning_{};
    int retiredTuningCount_ = 0;

    // Faults of the host's input (bits by HostInputFault): reported, and
    // waiting for room in the worker's queue. Render only.
    std::uint32_t faultsReported_ = 0;
    std::uint32_t faultsOwed_ = 0;

    // One block's messages for the core; a block with more MIDI events is
    // rendered in parts.
    static constexpr int kMessageCapacity = 1024;
    std::array<MidiMessage, kMessageCapacity> messages_{};
};
