/*
 * Turns korvane-render's arguments into a RenderOptions in one pass over argv. ParseRenderOptions
 * sorts each word into a flag, a named option or a positional file, and hands option values to the
 * small parsers here: parseInt, parseControl, ParseSampleFormat and ParseChannelList. Every parser
 * reports with an empty string or a bool on success and a message otherwise. Checks between
 * options run only after the loop, so option order does not matter. When an error is returned,
 * options may already hold values from earlier arguments.
 */
#include "tools/render/render_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "plugin/controls/control_table.h"

namespace {

// Accepts only whole decimal text within [low, high]. A nonzero errno catches values beyond long,
// and *end catches trailing characters as in "12x". strtol itself lets a leading space or sign
// through, as in " +5". `value` is written only on success, so the caller's default stays on
// failure.
bool parseInt(const std::string& text, long low, long high, int& value) {
    // strtol on "" returns 0 with end at the terminator, which the check below would accept
    // whenever low is 0, so empty text is refused here.
    if (text.empty()) {
        return false;
    }
    // strtol sets errno only on failure, so a stale value must be cleared first.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// A value of the LV2 instrument's control within the range its table gives.
std::string parseControl(const std::string& name, const std::string& text,
                         controls::Control control, float& value) {
    // The accepted range comes from the instrument's control table, so the command line always
    // agrees with the port's own limits.
    const controls::ControlInfo& info = controls::info(control);
    errno = 0;
    char* end = nullptr;
    // Empty text becomes NaN without calling strtod; the condition below tests text.empty() before
    // *end, so the null `end` is never read.
    const double parsed = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // isfinite rejects the "inf" and "nan" spellings that strtod parses, and the range test
    // rejects, for example, 1.5 for a control whose maximum is 1.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed) ||
        parsed < info.minimum || parsed > info.maximum) {
        std::ostringstream message;
        // substr(2) drops the leading dashes, so "--width" is reported as "bad width".
        message << "bad " << name.substr(2) << " \"" << text << "\": " << info.minimum << " to "
                << info.maximum;
        return message.str();
    }
    value = static_cast<float>(parsed);
    return {};
}

}  // namespace

const char* RenderUsage() {
    return "usage: korvane-render [options] SONG.mid OUT.wav\n"
           "Renders a Standard MIDI File through the Korvane instrument, as KorvaneApp\n"
           "plays it, into a WAV file (OUT.wav \"-\": standard output): by default\n"
           "44100 Hz 16-bit, mono for Korvane.so and stereo for the LV2 instrument.\n"
           "\n"
           "  --settings FILE   preparations saved by KorvaneApp (config.dat or a saved\n"
           "                    file); default: no preparations\n"
           "  --program N       instrument program (default 0)\n"
           "  --channels LIST   MIDI channels played, e.g. 1-9,11-16 (default all 16)\n"
           "  --plugin PATH     the instrument (default: Korvane.so beside this tool)\n"
           "  --lv2[=BUNDLE]    play the LV2 instrument korvane.lv2 instead, from the\n"
           "                    bundle folder BUNDLE (default: the one installed or built\n"
           "                    with this tool, else the first on LV2_PATH); preparations\n"
           "                    become its key ports\n"
           "  --sound-set S     with --lv2: concert (the instrument's default) or classic\n"
           "  --resonance R     with --lv2: how loud the other strings answer, 0 (default,\n"
           "                    off) to 1\n"
           "  --width W         with --lv2: the concert set's stereo width, 0 (mono) to 1\n"
           "                    (default)\n"
           "  --rate HZ         the output's rate: 44100 (default), 48000 or 96000; the\n"
           "                    instrument plays at it\n"
           "  --format F        the output's samples: s16 (16-bit, default), s24 (24-bit)\n"
           "                    or f32 (32-bit float, which keeps levels beyond full scale)\n"
           "  -q, --quiet       no progress on standard error\n"
           "  --help            this text\n"
           "  --version         the version\n"
           "\n"
           "A MIDI file that the MIDI library reports a problem with is not rendered.\n"
           "Exit status: 0 done, 1 bad input or output, 2 bad command line.\n";
}

// The match is exact and case-sensitive, so "S16" fails; `format` keeps its value on failure.
bool ParseSampleFormat(const std::string& text, SampleFormat& format) {
    if (text == "s16") {
        format = SampleFormat::kS16;
    } else if (text == "s24") {
        format = SampleFormat::kS24;
    } else if (text == "f32") {
        format = SampleFormat::kF32;
    } else {
        return false;
    }
    return true;
}

// Fills a local array and copies it out only at the end, so `channels` is unchanged by any bad
// list. Overlapping or repeated items are harmless.
std::string ParseChannelList(const std::string& text, std::array<bool, 16>& channels) {
    std::array<bool, 16> chosen{};
    if (text.empty()) {
        return "--channels needs a list such as 1-9,11-16";
    }
    std::stringstream items(text);
    std::string item;
    std::size_t count = 0;
    // Each comma-separated item is one channel or a range. An empty item, as in "1,,2", fails
    // parseInt.
    while (std::getline(items, item, ',')) {
        ++count;
        const std::size_t dash = item.find('-');
        int first = 0;
        int last = 0;
        // For a single number, the comma expression also sets last to first. A range needs both
        // ends in 1..16 and first <= last. "-3" fails because its empty left side is refused, and
        // "1-2-3" fails because "2-3" is not a number.
        const bool ok = dash == std::string::npos
                            ? parseInt(item, 1, 16, first) && (last = first, true)
                            : parseInt(item.substr(0, dash), 1, 16, first) &&
                                  parseInt(item.substr(dash + 1), 1, 16, last) && first <= last;
        if (!ok) {
            return "bad channel list \"" + text + "\": channels are 1 to 16, as in 1-9,11-16";
        }
        // Channel c sets index c-1, so "11-16" marks indexes 10 to 15.
        for (int c = first; c <= last; ++c) {
            chosen[static_cast<std::size_t>(c - 1)] = true;
        }
    }
    // getline drops a trailing empty item: "1," must fail like ",1".
    if (text.back() == ',' || count == 0) {
        return "bad channel list \"" + text + "\": channels are 1 to 16, as in 1-9,11-16";
    }
    channels = chosen;
    return {};
}

// argv starts after the program name. When an option is repeated, the last value wins, because
// each one simply overwrites its field.
std::string ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options) {
    std::string positional[2];
    int positionals = 0;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" (standard output) and any word after "--" are positionals, so a file whose
        // name starts with a dash can still be given.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            // Returns at once, so later arguments, even bad ones, are not checked and no files are
            // needed.
            if (arg == "--help" || arg == "-h") {
                options.help = true;
                return {};
            }
            if (arg == "--version") {
                options.version = true;
                return {};
            }
            if (arg == "-q" || arg == "--quiet") {
                options.quiet = true;
                continue;
            }
            // The bundle is optional, so it only ever follows an "=": a
            // separate word after --lv2 is the MIDI file.
            if (arg == "--lv2" || arg.rfind("--lv2=", 0) == 0) {
                options.lv2 = true;
                // "--lv2" is 5 characters, so a longer arg has matched the "--lv2=" prefix and
                // substr(6) is the bundle. A word such as "--lv2x" matches neither test and is
                // reported as unknown below.
                options.lv2Bundle = arg.size() > 5 ? arg.substr(6) : std::string();
                if (arg.size() > 5 && options.lv2Bundle.empty()) {
                    return "--lv2= needs a bundle folder";
                }
                continue;
            }
            std::string name = arg;
            std::string value;
            bool hasValue = false;
            // Only the "--name=value" form is split; "-x=1" stays whole and is reported unknown.
            if (const std::size_t eq = arg.find('=');
                arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasValue = true;
            }
            if (name != "--settings" && name != "--program" && name != "--channels" &&
                name != "--plugin" && name != "--rate" && name != "--format" &&
                name != "--sound-set" && name != "--resonance" && name != "--width") {
                return "unknown option " + arg;
            }
            // The next word is taken as the value even when it starts with a dash, so "--settings
            // -" reads a settings file named "-".
            if (!hasValue) {
                if (i + 1 >= argc) {
                    return "option " + name + " needs a value";
                }
                value = argv[++i];
            }
            if (name == "--settings") {
                options.settingsPath = value;
            } else if (name == "--plugin") {
                options.pluginPath = value;
            } else if (name == "--sound-set") {
                if (value != "concert" && value != "classic") {
                    return "bad sound set \"" + value + "\": concert or classic";
                }
                options.soundSet = value;
            } else if (name == "--resonance" || name == "--width") {
                // The conditional picks the width or resonance field as an lvalue, so parseControl
                // writes straight into the right option.
                if (std::string error =
                        parseControl(name, value,
                                     name == "--width" ? controls::Control::kWidth
                                                       : controls::Control::kResonance,
                                     name == "--width" ? options.width : options.resonance);
                    !error.empty()) {
                    return error;
                }
            } else if (name == "--rate") {
                // The value is parsed as a number first and then limited to the three rates, so
                // "44100.0" fails in parseInt.
                if (!parseInt(value, 1, INT_MAX, options.rate) ||
                    (options.rate != 44100 && options.rate != 48000 && options.rate != 96000)) {
                    return "bad rate \"" + value + "\": 44100, 48000 or 96000";
                }
            } else if (name == "--format") {
                if (!ParseSampleFormat(value, options.format)) {
                    return "bad format \"" + value + "\": s16, s24 or f32";
                }
            } else if (name == "--program") {
                // Any non-negative int is accepted here; no upper bound is checked beyond INT_MAX.
                if (!parseInt(value, 0, INT_MAX, options.program)) {
                    return "bad program number \"" + value + "\"";
                }
            } else if (std::string error = ParseChannelList(value, options.channels);
                       !error.empty()) {
                return error;
            }
            continue;
        }
        // A third positional is an error rather than being ignored.
        if (positionals == 2) {
            return "too many arguments: " + arg;
        }
        positional[positionals++] = arg;
    }
    // These checks run after the loop, so "--width 1 --lv2" passes just as "--lv2 --width 1" does.
    if (options.lv2 && !options.pluginPath.empty()) {
        return "--plugin and --lv2 choose two different instruments: give one";
    }
    if (!options.soundSet.empty() && !options.lv2) {
        return "--sound-set chooses among the LV2 instrument's sounds: give --lv2 too";
    }
    // NaN means "not given", so any explicit value, even one equal to the port default, requires
    // --lv2.
    if ((!std::isnan(options.resonance) || !std::isnan(options.width)) && !options.lv2) {
        return "--resonance and --width set the LV2 instrument's controls: give --lv2 too";
    }
    if (positionals < 2) {
        return "a MIDI file and an output file are needed";
    }
    options.songPath = positional[0];
    options.outPath = positional[1];
    // An "" argument is too short to be an option, so it arrives here as a positional and is
    // refused.
    if (options.songPath.empty() || options.outPath.empty()) {
        return "empty file name";
    }
    return {};
}
