// Turns the device's frames into the rendered output: drops those before the
// start, holds back runs of silence until sound follows (so the tail can be cut
// where the output fell silent) and stops at a limit.
#pragma once

#include <cstdint>

#include "tools/render/offline_render.h"

class OutputShaper {
  public:
    // Device frames before `startFrame` are not output; a frame is
    // `wordsPerFrame` 16-bit words, silent when all are 0. The sink must
    // outlive the shaper. Thread: any (then only render).
    OutputShaper(uint64_t startFrame, const FrameSink& sink, uint32_t wordsPerFrame = 1)
        : start_(startFrame), sink_(sink), words_(wordsPerFrame == 0 ? 1 : wordsPerFrame) {}

    // Device frames [first, first + count). Thread: render.
    void take(uint64_t first, const int16_t* samples, uint64_t count);

    // No output frame from `frames` on. Thread: render.
    void setLimit(uint64_t frames) { limit_ = frames; }

    // Output frames seen so far, silence held back included. Thread: render.
    uint64_t seen() const { return written_ + pendingZeros_; }
    uint64_t trailingSilence() const { return pendingZeros_; }
    bool failed() const { return failed_; }

    // Ends the output at `length` frames at most and at least at `minimum`:
    // held-back silence is written up to the minimum. Thread: render.
    void finish(uint64_t minimum, uint64_t length);

    // Frames given to the sink. Thread: render, or any once rendering is over.
    uint64_t written() const { return written_; }

  private:
    // take() for frames of several words.
    void takeFrames(const int16_t* samples, uint64_t count);
    void write(const int16_t* samples, uint64_t count);
    void writeZeros(uint64_t count);

    uint64_t start_;
    uint64_t limit_ = UINT64_MAX;
    const FrameSink& sink_;
    uint32_t words_;
    uint64_t written_ = 0;
    uint64_t pendingZeros_ = 0;
    bool failed_ = false;
};
