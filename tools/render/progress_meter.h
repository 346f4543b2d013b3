// The progress shown on a terminal: a bar with the share of the song done and
// the speed against real time, redrawn in place at most ten times a second,
// and one closing line with the seconds of audio, the wall time and the ratio.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

class ProgressMeter {
  public:
    // Shows nothing unless `enabled`. Thread: owner, for every member.
    ProgressMeter(std::FILE* out, bool enabled, uint32_t frameRate);

    void update(double songShare, uint64_t frames);
    // Clears the bar and writes the closing line.
    void finish(uint64_t frames);
    // Clears the bar, for a message to follow.
    void clear();

  private:
    double wallSeconds() const;

    std::FILE* out_;
    bool enabled_;
    uint32_t frameRate_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false;
};
