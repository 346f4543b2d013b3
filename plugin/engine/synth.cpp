// The render loop: the block is cut at the messages' frames, the voices render
// each piece, and each message is applied at its frame.
#include "plugin/engine/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/engine/midi_intake.h"

namespace {

constexpr double kPitchBendScale = 1.0 / 8192.0;  // semitones per unit of bend and range

}  // namespace

Synth::Synth(const VoiceOptions& options) : voices_(options) {
    if (options.resonance) {
        strings_.prepare(outputRate_);
    }
}

void Synth::setResonance(double amount) {
    const double wanted = amount > 0.0 ? std::min(amount, 1.0) : 0.0;  // NaN: 0
    if (wanted == 0.0 && resonanceAmount_ != 0.0) {
        strings_.silence();
    }
    resonanceAmount_ = strings_.prepared() ? wanted : 0.0;
}

std::int32_t Synth::render(const MidiMessage* messages, std::int32_t count, float* left,
                           float* right, std::int32_t frames) {
    if (frames <= 0) {
        return 0;
    }
    // 0.0f is all zero bits; one memset instead of a loop that sanitizer and
    // coverage builds instrument at every sample.
    std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
    std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
    if (messages == nullptr) {
        count = 0;
    }
    std::int32_t offset = 0;
    std::int32_t remaining = frames;
    std::int32_t next = 0;
    while (remaining > 0) {
        const bool pending = next < count;
        std::int32_t length = remaining;
        if (pending) {
            const std::int64_t due = static_cast<std::int64_t>(messages[next].frame) - offset;
            length = static_cast<std::int32_t>(std::clamp<std::int64_t>(due, 0, remaining));
        }
        renderChunk(left + offset, right + offset, length);
        offset += length;
        if (pending) {
            const MidiMessage& message = messages[next];
            applyMessage(message.status, message.data1, message.data2);
            ++next;
        }
        remaining -= length;
    }
    return next;
}

void Synth::applyMessage(int status, int data1, int data2) {
    applyMidiMessage(status, data1, data2, voices_, controls_, *registered_);
}

bool Synth::setOutputRate(double hz) {
    if (!(hz >= kLowestOutputRate && hz <= kHighestOutputRate)) {
        return false;
    }
    if (strings_.prepared() && hz != outputRate_) {
        strings_.prepare(hz);
    }
    outputRate_ = hz;
    return true;
}

void Synth::renderChunk(float* left, float* right, std::int32_t length) {
    if (length <= 0) {
        return;
    }
    ChunkSettings settings;
    // The product of two integers first; 64 bits, since a range set through a
    // plug-in parameter may be large.
    settings.bend = static_cast<double>(static_cast<std::int64_t>(controls_.pitchBendRange.load()) *
                                        controls_.pitchBend) *
                    kPitchBendScale;
    settings.volume = static_cast<double>(controls_.volume.load());
    settings.expression = static_cast<double>(controls_.expression);
    settings.outputRate = outputRate_;
    voices_.renderChunk(keys_, settings, left, right, length);
    if (resonanceAmount_ > 0.0) {
        strings_.setDampers(voices_.raisedDampers(), voices_.damperContact());
        strings_.process(voices_.tuning(), resonanceAmount_, left, right, length);
    }
}
