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
    return ms > opened ? (ms - opened) * rate_.load() / 1000 : 0;
}

uint64_t VirtualClockAudioBackend::playUpTo(uint64_t frame, int16_t* out, uint64_t maxFrames) {
    if (frame <= played_ || maxFrames == 0) {
        return 0;
    }
    const uint64_t frames = std::min(frame - played_, maxFrames);
    const uint64_t taken = consume(frames, out);
    std::fill(out + taken, out + frames, int16_t{0});
    played_ += frames;
    return frames;
}

bool VirtualClockAudioBackend::onOpen(int deviceId, const WaveFormat& format) {
    // Mono only: the engine mixes to one channel and playUpTo copies frames as samples.
    if (format.channels != 1) {
        return false;
    }
    openMs_.store(clock_.now());
    rate_.store(format.samplesPerSec);
    played_ = 0;
    return true;
}
