// The instrument as a VST 2 plug-in: the adapter between the VST 2 record and
// the instrument's core (plugin/engine: 16 voices over the sample set, whose
// keys can be prepared with screw, bolt, rubber or reverse). It holds what
// belongs to the format: the parameters, programs and texts, the event queue
// that effProcessEvents fills and processReplacing hands on, and the two locks.
// A treatment here rewrites the recording a key shares with its zone.
//
// Threads. Real hosts call parameter and program requests from a control thread
// while the render thread runs processEvents and processReplacing. Two locks keep
// them apart:
// - controlMutex serialises everything that changes the sample set (treatments,
//   program selection, program names). It is held across file reads and filters
//   and is never taken by the render thread.
// - renderMutex is held by the render thread for a whole processEvents or
//   processReplacing call, and by control threads only for the moment it takes to
//   swap in data they have built aside (a treated sample, a key map, a program's
//   volume and range, the output rate). The render thread therefore never waits
//   for a file read, a filter or an allocation, and never sees a sample buffer
//   being freed.
// Lock order: controlMutex before renderMutex. Scalars that both sides read or
// write (volume, pitch-bend range, effect parameters, program number) are atomic.
// effClose and the destructor must not overlap any other call; no lock can help
// there, because the object itself goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/engine/midi_message.h"
#include "plugin/engine/synth.h"
#include "plugin/sampler/sampler_parameters.h"
#include "plugin/samples/sample_set.h"
#include "plugin/vst/extended_effect_base.h"

// The parameter numbers come in as members (SamplerEffect::kEffectMethod) from
// the header the host program shares.
class SamplerEffect : public ExtendedEffectBase, public SamplerParameters {
  public:
    static constexpr std::int32_t kProgramCount = SampleSet::kProgramCount;  // 129
    static constexpr int kVoiceCount = Voices::kDefaultCount;
    // Room for the longest list a host engine of ours sends (1024), so the
    // render thread only ever allocates for hosts that send more at once.
    static constexpr std::int32_t kInitialEventCapacity = 1024;
    static constexpr std::int32_t kUniqueId = vstFourCharCode('Q', 'Z', '0', '2');

    // Texts written into the host's buffers are cut to these lengths and followed
    // by a terminator, so the host must provide one byte more. The display length
    // leaves room for every "%f" text of a value below 100000000 ("127.000000" needs
    // 10); the 8-character names and labels and the 24-character program names are
    // those of the VST 2 contract.
    static constexpr std::int32_t kParameterTextLength = 8;
    static constexpr std::int32_t kDisplayTextLength = 15;
    static constexpr std::int32_t kProgramNameLength = 24;

    // Reads the sample set from SampleData in the directory of the plug-in file.
    // Thread: the host's calling thread (inside the entry function).
    explicit SamplerEffect(audioMasterCallback hostCallback);
    // The same with the sample set read from SampleData below `pluginDirectory`
    // (programs that embed the instrument, tests, benchmarks).
    SamplerEffect(audioMasterCallback hostCallback, const std::string& pluginDirectory);
    ~SamplerEffect() override;

    // Render thread. Hands the core the queued events that fall due in this block,
    // at their offsets, and lets it render into outputs[0] (left) and outputs[1]
    // (right); events it leaves stay queued for the next block.
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Render thread. Copies the MIDI events of the list into the queue and answers 1.
    std::int32_t processEvents(VstEvents* events) override;
    // Any thread. Stores the host's rate and renders at it from the next block on
    // (rates the core refuses leave it rendering at the previous one).
    void setSampleRate(float rate) override;

    // Any thread. Parameter 4 runs applyPreparation on the calling thread.
    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) override;

    // Control thread.
    std::int32_t getProgram() override;
    void setProgram(std::int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
    void getParameterLabel(std::int32_t index, char* label) override;
    void getParameterDisplay(std::int32_t index, char* text) override;
    void getParameterName(std::int32_t index, char* text) override;
    std::int32_t getNumMidiInputChannels() override { return 1; }
    std::int32_t getNumMidiOutputChannels() override { return 0; }
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    std::int32_t canDo(char* text) override;

    // Reloads the clean wave file of the sample that the key map holds for the
    // Effect Note, rewrites it with the Effect Method at strength Effect Range, and
    // swaps the result in. An Effect Note whose truncation lies outside 0..127
    // changes nothing. Thread: control (not the render thread).
    void applyPreparation();

    // Read access for programs that embed the instrument. Thread: control, never
    // while another thread changes the sample set.
    const SampleSet& sampleSet() const { return sampleSet_; }

  private:
    // `current` reloaded from its wave file, built aside; when the file cannot be
    // opened, a copy of `current` with its data. Control thread, with controlMutex
    // held.
    WaveSample reloadEffectSample(const WaveSample& current) const;
    void loadInstrument(const std::string& pluginDirectory);

    std::mutex controlMutex;
    std::mutex renderMutex;

    // samples, programs, pluginDirectory, sampleCount and keyMap.
    SampleSet sampleSet_;

    // The voices, the recordings each key plays (the shared ones of sampleSet_)
    // and the controllers.
    Synth synth_;

    // The event queue: copies of the kept events' frame offsets and bytes, and
    // room to hand the core one block's share of them. Render thread.
    std::int32_t eventCapacity = 0;
    std::int32_t eventCount = 0;
    std::int32_t nextEvent = 0;
    // 64 bits: a host that never sends events would overflow 32 bits after 13 hours.
    std::int64_t framesSinceEvents = 0;
    std::unique_ptr<MidiMessage[]> eventQueue;
    std::unique_ptr<MidiMessage[]> blockEvents;

    std::atomic<std::int32_t> selectedProgram{0};
    std::atomic<float> effectMethod{0.0f};
    std::atomic<float> effectNote{0.0f};
    std::atomic<float> effectRange{0.0f};
};
