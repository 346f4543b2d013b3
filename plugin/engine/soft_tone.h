// The soft pedal's tone: the hammers strike fewer strings with a softer part
// of their felt, so the notes lose more of their upper partials than of their
// body. The notes struck with the pedal down are mixed apart and go through a
// gentle high shelf, 5 dB down above about 1.2 kHz and unchanged in the bass,
// which darkens them without the muffled sound of a low-pass. The shelf is
// linear, so one filter serves every such note.
//
// Thread: render; allocates nothing.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

class SoftTone {
  public:
    // Frames the bus holds; longer chunks go through in pieces.
    static constexpr std::int32_t kPiece = 256;
    static constexpr double kCornerHz = 1200.0;
    static constexpr double kHighGain = 0.5623413251903491;  // 10^(-5/20)

    float* left() { return left_.data(); }
    float* right() { return right_.data(); }

    // Whether the filter still holds some of what went through it.
    bool ringing() const { return std::fabs(low_[0]) > 1e-9 || std::fabs(low_[1]) > 1e-9; }

    // Adds `length` frames of the bus, darkened, to left and right (right
    // null: the bus's left alone, both channels being the same).
    void addDarkened(double outputRate, float* left, float* right, std::int32_t length) {
        const double pole = std::exp(-2.0 * M_PI * kCornerHz / outputRate);
        shelf(left_.data(), low_[0], pole, left, length);
        if (right != nullptr) {
            shelf(right_.data(), low_[1], pole, right, length);
        } else {
            low_[1] = low_[0];
        }
        if (!ringing()) {
            low_ = {};
        }
    }

  private:
    static void shelf(const float* in, double& low, double pole, float* out, std::int32_t length) {
        for (std::int32_t k = 0; k < length; ++k) {
            const double x = in[k];
            low = x + pole * (low - x);
            out[k] = static_cast<float>(out[k] + low + kHighGain * (x - low));
        }
    }

    std::array<float, kPiece> left_{};
    std::array<float, kPiece> right_{};
    std::array<double, 2> low_{};
};
