#include "tools/render/output_shaper.h"

#include <algorithm>
#include <cstring>

void OutputShaper::take(uint64_t first, const int16_t* samples, uint64_t count) {
    if (first + count <= start_) {
        return;
    }
    if (first < start_) {
        samples += (start_ - first) * words_;
        count -= start_ - first;
    }
    count = std::min(count, limit_ > seen() ? limit_ - seen() : 0);
    if (words_ != 1) {
        takeFrames(samples, count);
        return;
    }
    // Runs at a time: a run of silence is only counted, and a run of sound
    // first writes the silence held back before it.
    const int16_t* at = samples;
    const int16_t* const end = samples + count;
    while (at < end && !failed_) {
        const int16_t* sound = std::find_if(at, end, [](int16_t v) { return v != 0; });
        pendingZeros_ += static_cast<uint64_t>(sound - at);
        if (sound == end) {
            break;
        }
        const int16_t* silence = std::find(sound, end, int16_t{0});
        writeZeros(pendingZeros_);
        pendingZeros_ = 0;
        write(sound, static_cast<uint64_t>(silence - sound));
        at = silence;
    }
}

namespace {

// The first frame from `at` on (`count` if none) that is silent, when `silent`,
// or that sounds. A frame of `Whole`'s size is read as one integer, all zero
// when silent: this runs for every frame of the song.
template <typename Whole>
uint64_t firstFrame(const int16_t* samples, uint64_t at, uint64_t count, bool silent) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    for (; at < count; ++at) {
        Whole whole = 0;
        std::memcpy(&whole, bytes + at * sizeof(Whole), sizeof whole);
        if ((whole == 0) == silent) {
            break;
        }
    }
    return at;
}

// The same for frames of any number of words.
uint64_t firstFrame(const int16_t* samples, uint32_t words, uint64_t at, uint64_t count,
                    bool silent) {
    if (words == 2) {
        return firstFrame<uint32_t>(samples, at, count, silent);
    }
    if (words == 4) {
        return firstFrame<uint64_t>(samples, at, count, silent);
    }
    for (; at < count; ++at) {
        const int16_t* frame = samples + at * words;
        if (std::all_of(frame, frame + words, [](int16_t v) { return v == 0; }) == silent) {
            break;
        }
    }
    return at;
}

}  // namespace

void OutputShaper::takeFrames(const int16_t* samples, uint64_t count) {
    uint64_t at = 0;
    while (at < count && !failed_) {
        const uint64_t sound = firstFrame(samples, words_, at, count, false);
        pendingZeros_ += sound - at;
        if (sound == count) {
            break;
        }
        const uint64_t silence = firstFrame(samples, words_, sound, count, true);
        writeZeros(pendingZeros_);
        pendingZeros_ = 0;
        write(samples + sound * words_, silence - sound);
        at = silence;
    }
}

void OutputShaper::finish(uint64_t minimum, uint64_t length) {
    const uint64_t end = std::min(std::max(minimum, written_), length);
    if (end > written_) {
        writeZeros(end - written_);
    }
    pendingZeros_ = 0;
}

void OutputShaper::write(const int16_t* samples, uint64_t count) {
    if (!failed_ && count > 0 && !sink_(samples, count)) {
        failed_ = true;
    }
    written_ += count;
}

void OutputShaper::writeZeros(uint64_t count) {
    static const int16_t zeros[4096] = {};
    while (count > 0 && !failed_) {
        const uint64_t n = std::min<uint64_t>(count, 4096 / words_);
        write(zeros, n);
        count -= n;
    }
}
