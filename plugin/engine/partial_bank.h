// Resonators for the strings whose period is too short for a delay line to
// be computed many frames at a time: each string's first partials as
// two-pole resonators, eight side by side in each instruction.
//
// Thread: render; allocates nothing.
#pragma once

#include <array>
#include <cstdint>

class PartialBank {
  public:
    static constexpr int kPartials = 3;  // per string
    static constexpr int kWidth = 8;     // resonators an instruction (the sums below assume 8)
    // 88 strings of 3 partials, in blocks of four groups of kWidth.
    static constexpr int kLanes = 288;

    // Resonator `lane` rings at `radians` per frame, losing `loss` of its
    // natural log per frame, and takes `coupling` of the drive. A radians at or
    // beyond pi (or a lane outside the bank) silences it.
    void set(int lane, double radians, double loss, double coupling);
    void silence(int lane);
    void silenceAll();

    // Whether any resonator takes the drive or still sounds.
    bool ringing() const { return ringing_; }

    // Adds the resonators' answer to `length` frames of `drive` into `answer`
    // (at most kMaxFrames at a time).
    static constexpr std::int32_t kMaxFrames = 128;
    void process(const float* drive, float* answer, std::int32_t length);

  private:
    using Lanes = float __attribute__((vector_size(kWidth * sizeof(float))));
    static constexpr int kGroups = kLanes / kWidth;

    static constexpr int kBlock = 4;  // groups whose recurrences overlap
    // The groups first..first + kBlock - 1 over `length` frames; with AVX2
    // where the processor has it.
    void ringBlock(int first, const float* drive, std::int32_t length);
    void ringBlockAvx2(int first, const float* drive, std::int32_t length);
    void ringBlockHere(int first, const float* drive, std::int32_t length);
    // Adds each frame's sum over the lanes into answer[0..length - 1].
    void addSums(float* answer, std::int32_t length);
    void addSumsAvx2(float* answer, std::int32_t length);
    void addSumsHere(float* answer, std::int32_t length);

    // y = a1 y1 - a2 y2 + c x, per resonator.
    std::array<Lanes, kGroups> a1_{};
    std::array<Lanes, kGroups> a2_{};
    std::array<Lanes, kGroups> c_{};
    std::array<Lanes, kGroups> y1_{};
    std::array<Lanes, kGroups> y2_{};
    std::array<bool, kGroups> used_{};
    std::array<Lanes, kMaxFrames> sums_{};
    bool ringing_ = false;
};
