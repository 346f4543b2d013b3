// The instrument without a plug-in format: voices playing the recordings each
// key holds, driven by plain MIDI messages and rendered into float buffers. By
// default 16 voices without pedals; VoiceOptions chooses more, the pedals and
// stealing.
//
// Threads. render() belongs to one thread at a time (the render thread). Every
// other change (key recordings, output rate, voices) comes from the owner, which
// keeps it apart from render(); volume and bend range are atomic and may be set
// and read from any thread. Nothing here takes a lock, and render() allocates
// nothing and touches no file.
#pragma once

#include <cstdint>

#include "plugin/engine/channel_controls.h"
#include "plugin/engine/key_recordings.h"
#include "plugin/engine/midi_message.h"
#include "plugin/engine/string_resonance.h"
#include "plugin/engine/voices.h"

class Synth {
  public:
    static constexpr double kDefaultOutputRate = Voices::kReferenceRate;
    // Output rates that render() accepts; anything else is refused.
    static constexpr double kLowestOutputRate = 1000.0;
    static constexpr double kHighestOutputRate = 1000000.0;

    // Thread: owner.
    explicit Synth(const VoiceOptions& options = {});
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Sets `frames` values of left and right to 0 and renders the sounding voices
    // into them, cutting the block at each message's frame: the frames before it
    // are rendered, then the message is applied. Messages come in the order they
    // are to be applied; one whose frame is already past applies before the next
    // frame. The first message due at or beyond the end of the block is applied
    // after its last frame and ends the call: the rest are not looked at.
    // Answers the number of messages applied. A block of 0 frames (or fewer)
    // applies nothing and writes nothing. Thread: render.
    std::int32_t render(const MidiMessage* messages, std::int32_t count, float* left, float* right,
                        std::int32_t frames);

    // Applies one message at once, as render() does at its frame. Thread: render.
    void applyMessage(int status, int data1, int data2);

    // The rate render() produces. Answers false and keeps the rate for values
    // outside kLowestOutputRate..kHighestOutputRate (and NaN). Thread: owner,
    // never during render().
    bool setOutputRate(double hz);
    double outputRate() const { return outputRate_; }

    // How loud the strings answer, 0..1 (NaN: 0), with the resonance option;
    // 0 silences them and leaves the output exactly as without them.
    // Thread: render.
    void setResonance(double amount);
    double resonance() const { return resonanceAmount_; }
    // The strings, for their preparations. Thread: render.
    StringResonance& strings() { return strings_; }

    // Registered-parameter values shared with other instances (a plug-in format
    // may ask for that); by default each Synth keeps its own. `state` must
    // outlive this object. Thread: owner, before rendering.
    void shareRegisteredParameters(RegisteredParameterState& state) { registered_ = &state; }

    // Thread: owner, never during render() (the controls' atomics: any).
    KeyRecordings& keys() { return keys_; }
    const KeyRecordings& keys() const { return keys_; }
    Voices& voices() { return voices_; }
    const Voices& voices() const { return voices_; }
    ChannelControls& controls() { return controls_; }
    const ChannelControls& controls() const { return controls_; }

  private:
    void renderChunk(float* left, float* right, std::int32_t length);

    KeyRecordings keys_;
    Voices voices_;
    ChannelControls controls_;
    StringResonance strings_;
    double resonanceAmount_ = 0.0;
    RegisteredParameterState ownRegistered_;
    RegisteredParameterState* registered_ = &ownRegistered_;
    double outputRate_ = kDefaultOutputRate;
};
