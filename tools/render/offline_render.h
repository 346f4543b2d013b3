// A song played through the instrument the way KorvaneApp plays it (the same
// engine, event filter and player), on the virtual timer: the render passes run
// on the same clock as the player, so nothing waits for real time and the
// result is the same every time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/wave_format.h"
#include "app/session/settings_block.h"

class CMidiFormat0Data;

struct RenderJob {
    std::string pluginPath;
    // Not empty: the LV2 instrument of this bundle folder plays instead of the
    // plug-in at pluginPath, with the preparations as its key ports.
    std::string lv2Bundle;
    int program = 0;
    // With lv2Bundle: the value of its sound_set port; negative: the port's default.
    int soundSet = -1;
    // With lv2Bundle: control ports set by symbol after the preparations.
    std::vector<std::pair<std::string, float>> ports;
    const SettingsBlock* preparations = nullptr;  // null: the instrument as loaded
    std::array<bool, 16> channels{true, true, true, true, true, true, true, true,
                                  true, true, true, true, true, true, true, true};
    // The frames the sink gets: 16-bit PCM or 32-bit float, one or two
    // channels (the instrument's two outputs), at the rate the instrument
    // plays at. The default is mono 16-bit at kRenderRate.
    WaveFormat format{};
};

struct RenderProgress {
    double songShare = 0.0;  // events dispatched / events of the played copy
    uint64_t frames = 0;     // frames of sound rendered so far
};

// Takes frames of the job's format in order, in 16-bit words (a float takes
// two); false stops the render as failed.
using FrameSink = std::function<bool(const int16_t* samples, uint64_t frames)>;
using ProgressSink = std::function<void(const RenderProgress& progress)>;

struct RenderResult {
    bool ok = false;
    std::string error;    // what failed, when not ok
    uint64_t frames = 0;  // frames given to the sink
    // What the LV2 instrument warned of while loading and played on regardless
    // (a concert set it cannot play: the classic set plays), as also shown on
    // standard error.
    std::vector<std::string> warnings;
};

// Frame rate of the output unless a job asks for another.
inline constexpr uint32_t kRenderRate = 44100;
// The sound ends this long after the output falls silent behind the song's end...
constexpr uint64_t silentFramesToEnd(uint32_t rate) {
    return rate / 10;
}
// ...or this long after the song's end at the latest (notes never released).
constexpr uint64_t maxTailFrames(uint32_t rate) {
    return 5ull * rate;
}

// Loads the instrument into a new engine, applies the preparations, plays the
// loaded song (Play, start mode 0) with the channel filter and hands the sound
// to the sink: from the moment Play is called (the device latency left out),
// to the end of the song and the release tail. Anything the instrument writes
// to standard error while loading or treating fails the render (its sample set
// is incomplete); the text is passed on. The LV2 instrument's warnings do not:
// it plays on (the classic set in place of a concert set it cannot read), so
// the render goes on and shows them on standard error as warnings. The progress sink is called
// about once a second of the song on the thread that holds the clock (timer), one call at a time.
// Renders may follow one another in one process, each as it would sound alone. Thread: UI; one
// render at a time per process (the timer and the MIDI output are process-wide services that a
// render replaces while it runs).
RenderResult RenderSong(CMidiFormat0Data& song, const RenderJob& job, const FrameSink& sink,
                        const ProgressSink& progress);
