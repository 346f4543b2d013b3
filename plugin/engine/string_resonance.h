// The piano's strings answering what the instrument plays: one string per key
// of the piano's range, tuned to the pitch the key plays now, ringing on with
// what reaches it through the bridge while its damper is off the string.
//
// Each string is a delay line of one period, so it rings at its pitch and
// every partial above it, and it answers only the parts of the sound that
// fall on those partials: the sound of strings, not of a
// room. The highest strings, whose few partials are all that reach the
// ear, ring as three resonators each (plugin/engine/partial_bank.h). A string decays as an undamped
// piano string does (seconds, longer in the bass); under its damper (key up, the sustain pedal up)
// it takes no new sound and falls silent as fast as a released note. Part-way down, the sustain
// pedal's dampers touch every string of a key that is up by as much as they touch its notes
// (plugin/engine/damper_curve.h).
//
// A prepared string answers as its preparation lets it: a rubber wedge mutes
// it (it takes a tenth of the sound and dies several times sooner), a bolt's
// mass pulls it flat and shortens its ring, a screw does both a little. A
// reversed recording leaves the string as it is.
//
// Strings whose key the tuning leaves silent do not sound. Bends do not
// reach the strings, which keep the keys' pitches as a piano's do.
//
// Thread: prepare() belongs to the owner (it allocates); everything else to
// the render thread, which allocates nothing here.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstddef>
#include <memory>

#include "plugin/engine/partial_bank.h"
#include "plugin/engine/preparation_treatments.h"
#include "plugin/tuning/tuning_table.h"

class StringResonance {
  public:
    static constexpr int kLowestKey = 21;    // A0
    static constexpr int kHighestKey = 108;  // C8
    static constexpr int kStringCount = kHighestKey - kLowestKey + 1;
    static constexpr int kKeyCount = tuning::TuningTable::kKeyCount;
    // Strings are tuned within these bounds whatever a tuning asks.
    static constexpr double kLowestFrequency = 20.0;
    static constexpr int kShortestPeriod = 4;  // frames

    // Room for every string at `outputRate`; silent strings. Thread: owner.
    void prepare(double outputRate);
    bool prepared() const { return memory_ != nullptr; }

    // What the dampers do now: `raised` keys have theirs off the strings,
    // every other string is touched by `contact` (1 up .. 0 clear).
    // Thread: render.
    void setDampers(const std::bitset<kKeyCount>& raised, double contact);

    // The preparation of `key`'s string (keys outside the piano: nothing).
    // Thread: render.
    void setPreparation(int key, PreparationMethod method, float strength);

    // Every string silent. Thread: render.
    void silence();

    // Drives the strings with `length` frames of left and right and adds
    // their answer, times `amount`, to both. Thread: render.
    void process(const tuning::TuningTable& tuning, double amount, float* left, float* right,
                 std::int32_t length);

  private:
    // Strings run at the output rate, a half, a quarter or an eighth of it,
    // each at the lowest at which its period is still long enough for
    // vectors: the bass strings' answer reaches up to an eighth of the output
    // rate (2.7 kHz at 44.1 kHz), which holds the partials that ring long.
    static constexpr int kLevels = 4;

    struct String {
        float* line = nullptr;  // a power of two long
        std::uint32_t mask = 0;
        std::uint32_t write = 0;
        // The loop is tuned for `pitch` and set for `dampingShare` (0: the
        // damper is off the string .. 1: fully on).
        double pitch = -1.0e9;
        double dampingShare = -1.0;
        std::int32_t delay = 0;  // whole frames of the period
        double fraction = 0.0;   // and its fraction of a frame
        double tapGain = 1.0;    // the taps' own gain at the string's pitch
        float taps[4] = {};      // at delay + 2, delay + 1, delay, delay - 1
        float coupling = 0.0f;   // how much of the drive it takes
        bool ringing = false;    // whether it may hold anything audible
        int level = 0;           // it runs at the output rate / 2^level
        // Too short a period for its line: its partials ring in the bank.
        bool banked = false;
        double frequency = 0.0;
        double couplingScale = 1.0;  // of its preparation
        // The natural log of a period's loss of an undamped string, and what
        // a damper fully on adds to it.
        double undampedLoss = 0.0;
        double damperLoss = 0.0;
        double baseCoupling = 0.0;
    };
    struct Preparation {
        double cents = 0.0;       // added to the key's pitch
        double decayScale = 1.0;  // the ring's length times this
        double couplingScale = 1.0;
    };

    void tune(String& string, int key, double pitch);
    void setLoop(String& string, double dampingShare);
    // The bank's resonators of string `index`, as its loop is set.
    void setPartials(const String& string, int index);
    static void run(String& string, const float* drive, float* out, std::int32_t length);
    // Every string over the frames of each rate that `counts` gives; with
    // AVX2 where the processor has it.
    void ringStrings(const tuning::TuningTable& tuning,
                     const std::array<std::int32_t, kLevels>& counts);
    void ringStringsAvx2(const tuning::TuningTable& tuning,
                         const std::array<std::int32_t, kLevels>& counts);
    void ringStringsHere(const tuning::TuningTable& tuning,
                         const std::array<std::int32_t, kLevels>& counts);
    static bool quiet(const String& string);

    double outputRate_ = 0.0;
    std::unique_ptr<float[]> memory_;
    std::size_t memorySize_ = 0;
    std::array<String, kStringCount> strings_{};
    std::array<Preparation, kStringCount> preparations_{};
    std::bitset<kKeyCount> raised_;
    double contact_ = 1.0;
    double offset_ = 0.0;  // the drive's mean, as followed
    static constexpr std::int32_t kPiece = 128;
    std::array<std::array<float, kPiece>, kLevels> drive_{};
    std::array<std::array<float, kPiece>, kLevels> answer_{};
    std::uint32_t phase_ = 0;  // output frames so far, for when the lower rates take one
    // Each halving's last two frames of the rate above, and how many it has taken.
    struct Halving {
        float old = 0.0f;
        float older = 0.0f;
        std::uint32_t frames = 0;
    };
    std::array<Halving, kLevels> halvings_{};
    // Takes the frames of the next lower rate out of `count` frames `above`
    // into `below`; answers how many.
    static std::int32_t halve(Halving& h, const float* above, std::int32_t count, float* below);
    std::array<float, kLevels> previous_{};
    std::array<float, kLevels> current_{};
    PartialBank bank_;
};
