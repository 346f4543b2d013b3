// The resonators' coefficients and their frames.
#include "plugin/engine/partial_bank.h"

#include <algorithm>
#include <cmath>

#include "plugin/processor/processor_features.h"

namespace {

// Below this no resonator is heard any more.
constexpr float kQuiet = 1.0e-7f;

}  // namespace

// Stores a two-pole resonator y = a1·y1 − a2·y2 + c·x in slot lane % kWidth of group lane / kWidth
// (for a width of 8, lane 19 is slot 3 of group 2); a lane outside 0..kLanes-1 changes nothing.
void PartialBank::set(int lane, double radians, double loss, double coupling) {
    if (lane < 0 || lane >= kLanes) {
        return;
    }
    const auto group = static_cast<std::size_t>(lane / kWidth);
    const int at = lane % kWidth;
    // This also catches NaN. With all three coefficients zero the lane's next output is 0, though
    // its stored state and the group's used mark stay.
    if (!(radians > 0.0 && radians < M_PI)) {
        a1_[group][at] = 0.0f;
        a2_[group][at] = 0.0f;
        c_[group][at] = 0.0f;
        return;
    }
    // Pole radius e^loss: loss 0 gives 1 (no decay), and loss -0.001 gives about 0.999, so a2 is
    // about 0.998; a1 places the pole at `radians` per frame.
    const double radius = std::exp(loss);
    a1_[group][at] = static_cast<float>(2.0 * radius * std::cos(radians));
    a2_[group][at] = static_cast<float>(radius * radius);
    c_[group][at] = static_cast<float>(coupling);
    // Here a group, once used, stays used. Only a nonzero coupling wakes process, since a lane
    // without one rings only from the state already stored.
    used_[group] = true;
    ringing_ = ringing_ || coupling != 0.0;
}

// Clears the lane's coefficients and state but not the used mark or ringing_; a running process
// recomputes ringing_ at the end of its next call.
void PartialBank::silence(int lane) {
    if (lane < 0 || lane >= kLanes) {
        return;
    }
    const auto group = static_cast<std::size_t>(lane / kWidth);
    const int at = lane % kWidth;
    a1_[group][at] = 0.0f;
    a2_[group][at] = 0.0f;
    c_[group][at] = 0.0f;
    y1_[group][at] = 0.0f;
    y2_[group][at] = 0.0f;
}

// Every state is zeroed, and ringing_ stays true while any group is used, so that process checks
// once more whether a coupled lane is still driven.
void PartialBank::silenceAll() {
    y1_ = {};
    y2_ = {};
    ringing_ = false;
    for (std::size_t g = 0; g < static_cast<std::size_t>(kGroups); ++g) {
        ringing_ = ringing_ || used_[g];
    }
}

// Returns at once while nothing rings; answer is only added to.
void PartialBank::process(const float* drive, float* answer, std::int32_t length) {
    if (!ringing_ || length <= 0) {
        return;
    }
    // sums_ holds kMaxFrames frames, so frames past that get no resonance.
    length = std::min(length, kMaxFrames);
    std::fill_n(sums_.begin(), length, Lanes{});
    // A block of kBlock groups with no used group is skipped whole, and its state is left
    // untouched.
    for (int first = 0; first < kGroups; first += kBlock) {
        bool used = false;
        for (int g = first; g < first + kBlock; ++g) {
            used = used || used_[static_cast<std::size_t>(g)];
        }
        if (used) {
            ringBlock(first, drive, length);
        }
    }
    addSums(answer, length);
    // The bank goes quiet once every used lane has zero coupling and both stored outputs at or
    // below kQuiet; later calls then return at once until a set with coupling or silenceAll.
    bool sounding = false;
    for (std::size_t g = 0; g < static_cast<std::size_t>(kGroups); ++g) {
        if (!used_[g]) {
            continue;
        }
        for (int i = 0; i < kWidth; ++i) {
            sounding = sounding || c_[g][i] != 0.0f || std::fabs(y1_[g][i]) > kQuiet ||
                       std::fabs(y2_[g][i]) > kQuiet;
        }
    }
    ringing_ = sounding;
}

[[gnu::always_inline]] inline void PartialBank::ringBlockHere(int first, const float* drive,
                                                              std::int32_t length) {
    // Four groups by name, so that they stay in registers, each frame's four
    // recurrences overlapping; the previous frame enters through one product.
    static_assert(kBlock == 4);
    const auto at = static_cast<std::size_t>(first);
    const Lanes a10 = a1_[at], a11 = a1_[at + 1], a12 = a1_[at + 2], a13 = a1_[at + 3];
    const Lanes a20 = a2_[at], a21 = a2_[at + 1], a22 = a2_[at + 2], a23 = a2_[at + 3];
    const Lanes c0 = c_[at], c1 = c_[at + 1], c2 = c_[at + 2], c3 = c_[at + 3];
    Lanes y10 = y1_[at], y11 = y1_[at + 1], y12 = y1_[at + 2], y13 = y1_[at + 3];
    Lanes y20 = y2_[at], y21 = y2_[at + 1], y22 = y2_[at + 2], y23 = y2_[at + 3];
    for (std::int32_t k = 0; k < length; ++k) {
        const float x = drive[k];
        // The bracketing fixes the order of the roundings for every copy of this body.
        const Lanes n0 = a10 * y10 + (c0 * x - a20 * y20);
        const Lanes n1 = a11 * y11 + (c1 * x - a21 * y21);
        const Lanes n2 = a12 * y12 + (c2 * x - a22 * y22);
        const Lanes n3 = a13 * y13 + (c3 * x - a23 * y23);
        y20 = y10;
        y21 = y11;
        y22 = y12;
        y23 = y13;
        y10 = n0;
        y11 = n1;
        y12 = n2;
        y13 = n3;
        // Per frame, each block adds its four groups' lanes into sums_, block after block, before
        // addSums folds the lanes.
        sums_[static_cast<std::size_t>(k)] += (n0 + n1) + (n2 + n3);
    }
    y1_[at] = y10;
    y1_[at + 1] = y11;
    y1_[at + 2] = y12;
    y1_[at + 3] = y13;
    y2_[at] = y20;
    y2_[at + 1] = y21;
    y2_[at + 2] = y22;
    y2_[at + 3] = y23;
}

namespace {

// The sums of neighbouring lanes, a's in lanes 0..3 and b's in 4..7 (by
// reference: a vector passed by value would depend on the instruction set).
template <typename Lanes>
[[gnu::always_inline]] inline void pairSums(const Lanes& a, const Lanes& b, Lanes& sums) {
#if defined(__clang__)
    sums = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14) +
           __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
#else
    using Indices =
        std::int32_t __attribute__((vector_size(PartialBank::kWidth * sizeof(std::int32_t))));
    constexpr Indices kEven{0, 2, 4, 6, 8, 10, 12, 14};
    constexpr Indices kOdd{1, 3, 5, 7, 9, 11, 13, 15};
    sums = __builtin_shuffle(a, b, kEven) + __builtin_shuffle(a, b, kOdd);
#endif
}

}  // namespace

// For eight frames s0..s7, pairs[i] holds the pair sums of frames 2i and 2i+1, quads the quarter
// sums of four frames, and lane i of total the whole tree of frame i: the same sums in the same
// order as the tail loop.
[[gnu::always_inline]] inline void PartialBank::addSumsHere(float* answer, std::int32_t length) {
    // Each frame's lanes summed as a tree, ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)):
    // eight frames at a time, the lanes of neighbouring frames side by side, and
    // the rest one by one in the same order.
    std::int32_t k = 0;
    for (; k + 8 <= length; k += 8) {
        const Lanes* s = &sums_[static_cast<std::size_t>(k)];
        Lanes pairs[4];
        for (int i = 0; i < 4; ++i) {
            pairSums(s[2 * i], s[2 * i + 1], pairs[i]);
        }
        Lanes quads[2];
        pairSums(pairs[0], pairs[1], quads[0]);
        pairSums(pairs[2], pairs[3], quads[1]);
        Lanes total;
        pairSums(quads[0], quads[1], total);
        for (int i = 0; i < 8; ++i) {
            answer[k + i] += total[i];
        }
    }
    for (; k < length; ++k) {
        const Lanes& s = sums_[static_cast<std::size_t>(k)];
        answer[k] += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
}

#if defined(KORVANE_CAN_BUILD_AVX2)
__attribute__((target("avx2"))) void PartialBank::addSumsAvx2(float* answer, std::int32_t length) {
    addSumsHere(answer, length);
}
#endif

// processor::hasAvx2 is asked on every call; either path runs the same inline body.
void PartialBank::addSums(float* answer, std::int32_t length) {
#if defined(KORVANE_CAN_BUILD_AVX2)
    if (processor::hasAvx2()) {
        addSumsAvx2(answer, length);
        return;
    }
#endif
    addSumsHere(answer, length);
}

// On processors with AVX2 a copy built for them runs, a whole group an
// instruction (no FMA: the answer is the same on every such processor).
#if defined(KORVANE_CAN_BUILD_AVX2)
__attribute__((target("avx2"))) void PartialBank::ringBlockAvx2(int first, const float* drive,
                                                                std::int32_t length) {
    ringBlockHere(first, drive, length);
}
#endif

void PartialBank::ringBlock(int first, const float* drive, std::int32_t length) {
#if defined(KORVANE_CAN_BUILD_AVX2)
    if (processor::hasAvx2()) {
        ringBlockAvx2(first, drive, length);
        return;
    }
#endif
    ringBlockHere(first, drive, length);
}
