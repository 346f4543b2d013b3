/*
 * Draws a one-line progress bar with audio seconds and speed on a terminal stream, then a closing
 * summary line. update() redraws the same line in place; clear() wipes it before other text is
 * printed; finish() replaces it with the summary. A meter built disabled writes nothing at all.
 */
#include "tools/render/progress_meter.h"

#include <algorithm>
#include <string>

ProgressMeter::ProgressMeter(std::FILE* out, bool enabled, uint32_t frameRate)
    : out_(out),
      enabled_(enabled),
      frameRate_(frameRate),
      started_(std::chrono::steady_clock::now()) {}

double ProgressMeter::wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void ProgressMeter::update(double songShare, uint64_t frames) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first draw always happens; later ones within 100 ms of the last are skipped.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    constexpr int kWidth = 30;
    const double share = std::clamp(songShare, 0.0, 1.0);
    // For example, a share of 0.5 fills 15 of the 30 places with '#'.
    const int filled = static_cast<int>(share * kWidth);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kWidth - filled), '-');
    const double audio = static_cast<double>(frames) / frameRate_;
    const double wall = wallSeconds();
    // The speed is audio seconds per wall second: 10 s rendered in 2 s shows 5.0x.
    std::fprintf(out_, "\r[%s] %3d%%  %.1f s  %.1fx real time ", bar.c_str(),
                 static_cast<int>(share * 100.0), audio, wall > 0.0 ? audio / wall : 0.0);
    std::fflush(out_);
    drawn_ = true;
}

void ProgressMeter::clear() {
    if (enabled_ && drawn_) {
        // The escape sequence erases from the cursor to the end of the line, so the next text
        // starts on a clean line.
        std::fputs("\r\033[K", out_);
        drawn_ = false;
    }
}

void ProgressMeter::finish(uint64_t frames) {
    if (!enabled_) {
        return;
    }
    clear();
    const double audio = static_cast<double>(frames) / frameRate_;
    const double wall = wallSeconds();
    std::fprintf(out_, "%.2f s of audio in %.2f s (%.1fx real time)\n", audio, wall,
                 wall > 0.0 ? audio / wall : 0.0);
    std::fflush(out_);
}
