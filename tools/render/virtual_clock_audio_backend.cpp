/*
 * An audio device whose position is computed from the clock's time since open, not from frames it
 * has played. playUpTo pulls queued frames with consume and pads any shortfall with silence,
 * advancing played_ toward that position.
 */
#include "tools/render/virtual_clock_audio_backend.h"

#include <algorithm>

uint64_t VirtualClockAudioBackend::position() {
    if (!isOpen()) {
        return 0;
    }
    return frameAt(clock_.now());
}

uint64_t VirtualClockAudioBackend::frameAt(uint64_t ms) const {
    const uint64_t opened = openMs_.load();
    // Multiplying before dividing keeps the result exact: 250 ms at 44100 Hz gives 250 * 44100 /
    // 1000 = 11025 frames.
    return ms > opened ? (ms - opened) * rate_.load() / 1000 : 0;
}

uint64_t VirtualClockAudioBackend::playUpTo(uint64_t frame, int16_t* out, uint64_t maxFrames) {
    // A frame already reached yields nothing, so repeated calls for the same position are no-ops.
    if (frame <= played_ || maxFrames == 0) {
        return 0;
    }
    const uint64_t frames = std::min(frame - played_, maxFrames);
    const uint64_t taken = consume(frames, out);
    // Zero-fills the words after what the queue supplied, up to the full count that played_ then
    // advances by.
    std::fill(out + taken * words_, out + frames * words_, int16_t{0});
    played_ += frames;
    return frames;
}

bool VirtualClockAudioBackend::accepts(const WaveFormat& format) const {
    const bool floats = format.formatTag == kWaveFormatFloat && format.bitsPerSample == 32 &&
                        (format.channels == 1 || format.channels == 2) &&
                        format.blockAlign == format.channels * 4 && format.samplesPerSec > 0;
    return floats || isPlayableFormat(format);
}

bool VirtualClockAudioBackend::onOpen(int deviceId, const WaveFormat& format) {
    // Whole 16-bit words per frame: 16-bit samples or floats.
    if (format.blockAlign == 0 || format.blockAlign % 2 != 0) {
        return false;
    }
    // For example, stereo 32-bit floats have blockAlign 8, which gives 4 words per frame.
    words_ = format.blockAlign / 2u;
    openMs_.store(clock_.now());
    rate_.store(format.samplesPerSec);
    played_ = 0;
    return true;
}
