/*
 * Checks ParseChannelList and ParseRenderOptions. It covers which channel-list texts are accepted,
 * the channel pattern each gives, and that a rejected list leaves the array alone. It also covers
 * how command lines fill RenderOptions: both "--opt value" and "--opt=value" forms, defaults, the
 * "--" separator, the optional LV2 bundle, and a set of lines that must be rejected. Each parse
 * gets a fresh RenderOptions.
 */
#include "tools/render/render_options.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

// The words go in as argc/argv with no program name in front, so the first word is already an
// option or a path.
std::string parse(std::vector<const char*> args, RenderOptions& options) {
    return ParseRenderOptions(static_cast<int>(args.size()), args.data(), options);
}

// Index 0 is channel 1, so "0100000000000000" means channel 2 alone.
std::string channelsOf(const std::array<bool, 16>& on) {
    std::string s;
    for (bool b : on) {
        s += b ? '1' : '0';
    }
    return s;
}

TEST(RenderOptions, ChannelLists) {
    const struct {
        const char* text;
        const char* channels;  // nullptr: rejected
    } cases[] = {
        {"1-9,11-16", "1111111110111111"},
        {"10", "0000000001000000"},
        {"16,1", "1000000000000001"},
        {"3-3", "0010000000000000"},
        {"1-16", "1111111111111111"},
        {"", nullptr},
        {"0", nullptr},
        {"17", nullptr},
        {"9-1", nullptr},
        {"1,", nullptr},
        {",1", nullptr},
        {"1-", nullptr},
        {"a", nullptr},
        {"1--3", nullptr},
        {"2 ", nullptr},
    };
    for (const auto& c : cases) {
        std::array<bool, 16> on{};
        // Starting all on means an accepted list must also switch off every channel it does not
        // name ("10" clears the other fifteen). A rejected one must leave all sixteen on.
        on.fill(true);
        const std::string error = ParseChannelList(c.text, on);
        if (c.channels == nullptr) {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_EQ(channelsOf(on), "1111111111111111") << "unchanged on error: " << c.text;
        } else {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(channelsOf(on), c.channels) << c.text;
        }
    }
}

TEST(RenderOptions, CommandLines) {
    RenderOptions o;
    EXPECT_EQ(parse({"--settings", "a.dat", "--program=3", "-q", "--channels", "2",
                     "--plugin=/x.so", "in.mid", "-"},
                    o),
              "");
    EXPECT_EQ(o.settingsPath, "a.dat");
    EXPECT_EQ(o.program, 3);
    EXPECT_TRUE(o.quiet);
    // "--channels 2" sets only index 1.
    EXPECT_EQ(channelsOf(o.channels), "0100000000000000");
    EXPECT_EQ(o.pluginPath, "/x.so");
    EXPECT_EQ(o.songPath, "in.mid");
    EXPECT_EQ(o.outPath, "-");

    RenderOptions output;
    EXPECT_EQ(parse({"--rate=96000", "--format", "s24", "--lv2", "--sound-set", "classic", "in.mid",
                     "out.wav"},
                    output),
              "");
    EXPECT_EQ(output.rate, 96000);
    EXPECT_EQ(output.format, SampleFormat::kS24);
    EXPECT_EQ(output.soundSet, "classic");
    RenderOptions defaults;
    EXPECT_EQ(parse({"in.mid", "out.wav"}, defaults), "");
    EXPECT_EQ(defaults.rate, 44100);
    EXPECT_EQ(defaults.format, SampleFormat::kS16);
    EXPECT_EQ(defaults.soundSet, "");
    // NaN never compares equal, even to itself, so these fields are checked with isnan, not
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(defaults.resonance));
    EXPECT_TRUE(std::isnan(defaults.width));

    RenderOptions strings;
    EXPECT_EQ(parse({"--lv2", "--resonance", "0.25", "--width=0", "in.mid", "out.wav"}, strings),
              "");
    EXPECT_EQ(strings.resonance, 0.25f);
    EXPECT_EQ(strings.width, 0.0f);

    RenderOptions dashes;
    // After "--", a word that starts with a dash is taken as the MIDI path.
    EXPECT_EQ(parse({"--", "-odd.mid", "out.wav"}, dashes), "");
    EXPECT_EQ(dashes.songPath, "-odd.mid");

    // Each line must give a non-empty error. The bad lines include too few or too many paths, an
    // option with no value, a program that is negative or out of int range, an unsupported rate or
    // format, a malformed or out-of-range number, and --sound-set, --resonance or --width given
    // without --lv2.
    for (const std::vector<const char*>& bad : std::vector<std::vector<const char*>>{
             {},
             {"in.mid"},
             {"in.mid", "out.wav", "extra"},
             {"--bogus", "in.mid", "out.wav"},
             {"-x", "in.mid", "out.wav"},
             {"in.mid", "out.wav", "--program"},
             {"--program", "-1", "in.mid", "out.wav"},
             {"--program", "2x", "in.mid", "out.wav"},
             {"--program", "99999999999", "in.mid", "out.wav"},
             {"--channels", "0", "in.mid", "out.wav"},
             {"", "out.wav"},
             {"--rate", "22050", "in.mid", "out.wav"},
             {"--rate=48000.0", "in.mid", "out.wav"},
             {"--format", "s8", "in.mid", "out.wav"},
             {"--format=F32", "in.mid", "out.wav"},
             {"--sound-set=classic", "in.mid", "out.wav"},
             {"--lv2", "--sound-set", "grand", "in.mid", "out.wav"},
             {"--resonance=0.5", "in.mid", "out.wav"},
             {"--width", "1", "in.mid", "out.wav"},
             {"--lv2", "--resonance", "1.5", "in.mid", "out.wav"},
             {"--lv2", "--resonance=-0.1", "in.mid", "out.wav"},
             {"--lv2", "--resonance=nan", "in.mid", "out.wav"},
             {"--lv2", "--resonance=", "in.mid", "out.wav"},
             {"--lv2", "--width", "0.5x", "in.mid", "out.wav"},
         }) {
        RenderOptions options;
        // An empty line is labelled "(none)" so bad[0] is never read on an empty vector.
        EXPECT_NE(parse(bad, options), "") << (bad.empty() ? "(none)" : bad[0]);
    }
    // The bundle is optional: a word after a bare --lv2 is still the MIDI file.
    RenderOptions lv2;
    EXPECT_EQ(parse({"--lv2", "in.mid", "out.wav"}, lv2), "");
    EXPECT_TRUE(lv2.lv2);
    EXPECT_EQ(lv2.lv2Bundle, "");
    EXPECT_EQ(lv2.songPath, "in.mid");
    RenderOptions bundle;
    // Options may also come between the paths.
    EXPECT_EQ(parse({"in.mid", "--lv2=/b/korvane.lv2", "out.wav"}, bundle), "");
    EXPECT_EQ(bundle.lv2Bundle, "/b/korvane.lv2");
    EXPECT_EQ(bundle.outPath, "out.wav");

    RenderOptions help;
    // With --help the missing output path is not an error.
    EXPECT_EQ(parse({"in.mid", "--help"}, help), "");
    EXPECT_TRUE(help.help);
}

}  // namespace
