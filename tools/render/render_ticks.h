// The render passes of an offline render, run as timer events of the virtual
// clock every engine period, like the program's render thread: on whichever
// thread holds the clock, so a pass costs no thread switch, and in one order
// with the player's events. Each pass first takes what the device has played
// since the last one into the output, and the passes end once the song is over
// and its tail has been cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class CVstHostMain;
class OutputShaper;
class VirtualClockAudioBackend;
class VirtualTimerService;
class WaveDoneQueue;

class RenderTicks {
  public:
    // Everything given must outlive the ticks. Thread: UI (the clock's driver).
    RenderTicks(VirtualTimerService& clock, CVstHostMain& host, VirtualClockAudioBackend& backend,
                WaveDoneQueue& finishedBuffers, OutputShaper& output);
    RenderTicks(const RenderTicks&) = delete;
    RenderTicks& operator=(const RenderTicks&) = delete;

    // Runs the first pass now and arms the clock for the next ones. Thread:
    // UI (the clock's driver), before the player starts.
    void start();

    // Runs the pass that is due now, if it has not run yet. The player's event
    // callback calls this first, so the passes keep their times whatever the
    // order of the clock's events, and an event that falls on a pass's time is
    // stamped after that pass. Thread: timer (the clock's events, the player's
    // callback).
    void catchUp();

    // The player is done; the song's last event sounds at output frame
    // `songEnd`. From then on the output is cut after the tail. Thread: timer
    // (the player's end callback) or UI (the clock's driver), whichever holds
    // the clock.
    void playbackEnded(uint64_t songEnd);

    // Thread: any.
    bool playbackOver() const { return playbackOver_.load(); }
    // No pass runs any more: the output is complete or failed. Thread: any.
    bool done() const { return done_.load(); }
    // Output frames so far, silence held back included. Thread: any.
    uint64_t frames() const { return frames_.load(); }

  private:
    static void tick(std::uint32_t id, void* user);
    bool finished();
    uint64_t maxTailFrames() const;

    VirtualTimerService& clock_;
    CVstHostMain& host_;
    VirtualClockAudioBackend& backend_;
    WaveDoneQueue& finishedBuffers_;
    OutputShaper& output_;
    std::vector<int16_t> chunk_ = std::vector<int16_t>(8192);
    // songEnd_ is stored before playbackOver_ is set.
    std::atomic<bool> playbackOver_{false};
    std::atomic<uint64_t> songEnd_{0};
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> frames_{0};
    uint64_t nextPassMs_ = 0;
};
