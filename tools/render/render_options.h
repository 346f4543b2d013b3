// The command line of korvane-render.
#pragma once

#include <array>
#include <limits>
#include <string>

// How each sample of the output is written.
enum class SampleFormat { kS16, kS24, kF32 };

struct RenderOptions {
    std::string songPath;
    std::string outPath;       // "-" for standard output
    std::string settingsPath;  // empty: no preparations
    std::string pluginPath;    // empty: Korvane.so beside the tool
    bool lv2 = false;          // play korvane.lv2 instead of Korvane.so
    std::string lv2Bundle;     // its folder; empty: the default one
    std::string soundSet;      // with lv2: "concert" or "classic"; empty: the port's default
    // With lv2: the resonance and width ports' values; NaN: their defaults.
    float resonance = std::numeric_limits<float>::quiet_NaN();
    float width = std::numeric_limits<float>::quiet_NaN();
    int program = 0;
    int rate = 44100;  // one of 44100, 48000, 96000
    SampleFormat format = SampleFormat::kS16;
    std::array<bool, 16> channels{true, true, true, true, true, true, true, true,
                                  true, true, true, true, true, true, true, true};
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. Empty on success, else the
// message to show. --help and --version end the parse successfully.
// Thread: any.
std::string ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options);

// "1-9,11-16": channels numbered 1..16, single numbers and ranges separated by
// commas; the others are switched off. Empty on success, else the message.
// Thread: any.
std::string ParseChannelList(const std::string& text, std::array<bool, 16>& channels);

// "s16", "s24", "f32"; false for anything else. Thread: any.
bool ParseSampleFormat(const std::string& text, SampleFormat& format);

// The usage text. Thread: any.
const char* RenderUsage();
