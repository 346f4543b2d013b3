/*
 * Paces an offline render's engine passes by the virtual clock. start sets the first pass to now
 * and calls tick directly; after that each tick runs catchUp and re-arms a one-shot event for the
 * next pass. catchUp moves every frame the backend has played into the OutputShaper, returns
 * finished buffers to the host, then runs the host's renderPass. Once playbackEnded has stored the
 * song's end, each pass checks whether the tail is complete and then stops.
 */
#include "tools/render/render_ticks.h"

#include "app/host/vst_host_main.h"
#include "app/platform/virtual_timer_service.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/engine_setup.h"
#include "tools/render/offline_render.h"
#include "tools/render/output_shaper.h"
#include "tools/render/virtual_clock_audio_backend.h"

RenderTicks::RenderTicks(VirtualTimerService& clock, CVstHostMain& host,
                         VirtualClockAudioBackend& backend, WaveDoneQueue& finishedBuffers,
                         OutputShaper& output)
    : clock_(clock),
      host_(host),
      backend_(backend),
      finishedBuffers_(finishedBuffers),
      output_(output) {}

void RenderTicks::start() {
    nextPassMs_ = clock_.now();
    tick(0, this);
}

void RenderTicks::playbackEnded(uint64_t songEnd) {
    songEnd_.store(songEnd);
    playbackOver_.store(true);
}

void RenderTicks::tick(std::uint32_t, void* user) {
    auto* self = static_cast<RenderTicks*>(user);
    self->catchUp();
    // The delay is whatever remains until nextPassMs_. A 0 from setEvent is taken as the event not
    // being armed; with no further ticks the render is marked done.
    if (!self->done_.load() &&
        self->clock_.setEvent(static_cast<uint32_t>(self->nextPassMs_ - self->clock_.now()), 1,
                              &RenderTicks::tick, self) == 0) {
        self->done_.store(true);
    }
}

void RenderTicks::catchUp() {
    if (done_.load() || clock_.now() < nextPassMs_) {
        return;
    }
    // The next time is counted from now, not from the old due time, so a late pass does not cause
    // a burst of catch-up passes.
    nextPassMs_ = clock_.now() + static_cast<uint64_t>(kEnginePeriodMs);
    if (playbackOver_.load()) {
        output_.setLimit(songEnd_.load() + maxTailFrames());
    }
    // `due` is fixed before the loop. Each round takes at most chunk_.size()/wordsPerFrame frames:
    // 8192 words with 4-word stereo float frames gives 2048 frames per round.
    const uint64_t due = backend_.position();
    while (backend_.played() < due) {
        const uint64_t first = backend_.played();
        const uint64_t n =
            backend_.playUpTo(due, chunk_.data(), chunk_.size() / backend_.wordsPerFrame());
        // Finished buffers go back to the host after every chunk, so they are free again before
        // the next renderPass.
        finishedBuffers_.drain([this](WaveHeader* header) { host_.onWaveBufferDone(header); });
        output_.take(first, chunk_.data(), n);
    }
    frames_.store(output_.seen());
    if (output_.failed() || finished()) {
        done_.store(true);
        return;
    }
    host_.renderPass();
}

uint64_t RenderTicks::maxTailFrames() const {
    return ::maxTailFrames(backend_.rate());
}

// Stops at the hard limit songEnd + maxTail, or earlier once the output is at least silentToEnd
// frames past the end and has been silent for that long.
bool RenderTicks::finished() {
    if (!playbackOver_.load()) {
        return false;
    }
    const uint64_t end = songEnd_.load();
    const uint64_t limit = end + maxTailFrames();
    const uint64_t silentToEnd = silentFramesToEnd(backend_.rate());
    if (output_.seen() >= limit ||
        (output_.seen() >= end + silentToEnd && output_.trailingSilence() >= silentToEnd)) {
        output_.finish(end, limit);
        return true;
    }
    return false;
}
