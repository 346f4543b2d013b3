// One of the instrument's voices, and the pitch of a key.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace concert {
class ConcertSet;
}

// One recording a concert voice plays: 16-bit stereo frames, left then right.
struct ConcertLayerPlay {
    // The set it comes from, told each block that the recording sounds.
    const concert::ConcertSet* set = nullptr;
    std::uint32_t number = 0;
    const std::int16_t* samples = nullptr;
    std::uint32_t frames = 0;
    // Frames of this recording per frame of the voice's first one: their roots may differ.
    double ratio = 1.0;
    double gain = 0.0;  // the strike's weight times the recording's level, per full-scale value
};

// How a concert voice alters what it reads: a key's treatment, applied as the
// voice plays, so that both recordings and both channels are treated alike.
struct ConcertTreatmentState {
    int method = 0;         // PreparationMethod
    double strength = 1.0;  // 1.0..5.0
    // One band filter per channel (direct form I: x1, x2, y1, y2).
    std::array<std::array<double, 4>, 2> filter{};
};

// A voice sounds while gate or releasing is on; the two are never on together.
struct Voice {
    bool gate = false;       // full level: the key is held, or a pedal holds it
    bool releasing = false;  // the voice is in its release
    bool keyDown = false;    // the key has had no note-off yet (with pedals; else gate says it)
    std::int32_t key = 60;   // MIDI key 0..127
    std::int32_t velocity = 0;
    double position = 0.0;  // read position in the recording, in frames
    // A concert voice reads at position + stepsTaken × stepLength: a whole
    // number of steps since the step last changed (when position moved on to
    // where it had come). So every frame's place is one product, never a sum
    // of many steps, frames can be placed eight at a time, and blocks of any
    // length place them alike.
    double stepsTaken = 0.0;
    double stepLength = 0.0;
    // The step and release factor a concert voice last worked out from its
    // pitch, the output rate and the dampers, kept while those stay: the
    // powers and logarithms behind them cost more than many frames.
    double pacePitch = std::numeric_limits<double>::quiet_NaN();
    double paceRate = 0.0;
    double paceContact = 0.0;
    double paceStep = 0.0;
    double paceDecay = 0.0;
    double releaseLevel = 0.0;  // 1.0 at note-off, falling
    // The velocity, times the soft pedal's gain if it was down at the strike.
    double strength = 0.0;
    bool soft = false;  // struck with the soft pedal down: its tone is darker too
    // A tail: a voice taken out of play (struck again, stolen) fades to silence
    // in a straight line from 1 over fadeSeconds; 0 means no fade.
    double fadeSeconds = 0.0;
    double fadeLevel = 1.0;
    std::uint64_t struck = 0;  // strike order: the oldest voice has the smallest
    // A voice of the concert set plays these (layerCount 1 or 2) instead of its
    // key's recording; position then counts frames of the first one.
    std::array<ConcertLayerPlay, 2> layers{};
    int layerCount = 0;
    double rootPitch = 60.0;  // the (fractional) key at whose pitch the first recording sounds
    ConcertTreatmentState treatment{};

    bool sounding() const { return gate || releasing; }
};

// 440 Hz at key 69, twelve keys per octave; the key may carry a fractional bend.
// The same formula gives a recording's root frequency, so a key played at its
// root pitch steps through a recording made at the output rate exactly one frame
// per output frame. Thread: any.
inline double noteFrequency(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}
