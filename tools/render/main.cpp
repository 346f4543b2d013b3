// korvane-render: plays a Standard MIDI File through the Korvane instrument the
// way KorvaneApp does, on a virtual clock, into a WAV file. Messages of the
// MIDI library and of the instrument go to standard error.
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/midi/midi_format0_data.h"
#include "app/platform/app_message.h"
#include "app/platform/wave_format.h"
#include "app/session/preparations.h"
#include "app/session/settings_file.h"
#include "plugin/controls/control_table.h"
#include "tools/lv2preset/preset_file.h"
#include "tools/render/lv2_instrument_load.h"
#include "tools/render/offline_render.h"
#include "tools/render/progress_meter.h"
#include "tools/render/render_options.h"
#include "tools/render/wav_output.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Reports of the libraries, counted so that a load that reported anything
// counts as failed.
int reportCount = 0;

void fail(const std::string& text) {
    std::fprintf(stderr, "korvane-render: %s\n", text.c_str());
}

std::filesystem::path toolFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        self = std::filesystem::absolute(argv0, error);
    }
    return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    // Each prepared key reloads its recording into a new buffer of a few
    // hundred kilobytes and frees the old one. Buffers that large are mapped
    // afresh and unmapped on free by default, so every reload would fault its
    // pages in again; kept in the heap, the next reload reuses them.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    RenderOptions options;
    if (const std::string error = ParseRenderOptions(argc - 1, argv + 1, options); !error.empty()) {
        fail(error);
        std::fputs(RenderUsage(), stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(RenderUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvane-render %s\n", KORVANE_VERSION);
        return 0;
    }

    setAppMessageHandler([](const std::string& text, const std::string&) {
        ++reportCount;
        std::fprintf(stderr, "korvane-render: %s\n", text.c_str());
    });

    SettingsBlock preparations;
    ResetPreparations(preparations);
    if (!options.settingsPath.empty()) {
        // Short or unreadable settings are reported by the settings file itself.
        const int before = reportCount;
        if (ReadWholeBlock(options.settingsPath, &preparations, kSettingsBlockBytes) != 1 ||
            reportCount != before) {
            fail("cannot use the settings file " + options.settingsPath);
            return kExitFailure;
        }
    }

    std::string lv2Bundle;
    if (options.lv2) {
        lv2Bundle = options.lv2Bundle.empty() ? DefaultLv2Bundle(toolFolder(argv[0]).string())
                                              : options.lv2Bundle;
        if (lv2Bundle.empty()) {
            fail("found no korvane.lv2 beside this tool or on LV2_PATH; name it with --lv2=BUNDLE");
            return kExitFailure;
        }
        if (!options.settingsPath.empty()) {
            // The ports take only their own range: say which keys changed.
            std::vector<std::string> warnings;
            lv2preset::keyValues(preparations, warnings);
            for (const std::string& warning : warnings) {
                fail(options.settingsPath + ": " + warning);
            }
        }
    }

    const int beforeLoad = reportCount;
    auto song = std::make_unique<CMidiFormat0Data>(options.songPath.c_str(), kSongCapacity);
    if (!song->FileOpened() || reportCount != beforeLoad) {
        fail("cannot use the MIDI file " + options.songPath);
        return kExitFailure;
    }

    // The LV2 instrument plays in stereo; Korvane.so's two outputs carry one signal.
    WaveFormat format;
    format.channels = options.lv2 ? 2 : 1;
    format.samplesPerSec = static_cast<uint32_t>(options.rate);
    switch (options.format) {
        case SampleFormat::kS16:
            break;
        case SampleFormat::kS24:
            format.bitsPerSample = 24;
            break;
        case SampleFormat::kF32:
            format.formatTag = kWaveFormatFloat;
            format.bitsPerSample = 32;
            break;
    }
    format.blockAlign = static_cast<uint16_t>(format.channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    WavOutput output;
    if (const std::string error = output.open(options.outPath, format); !error.empty()) {
        fail(error);
        return kExitFailure;
    }

    RenderJob job;
    job.pluginPath = options.pluginPath.empty() ? (toolFolder(argv[0]) / "Korvane.so").string()
                                                : options.pluginPath;
    job.lv2Bundle = lv2Bundle;
    job.program = options.program;
    if (!options.soundSet.empty()) {
        job.soundSet =
            static_cast<int>(options.soundSet == "classic" ? controls::SoundSet::kClassic
                                                           : controls::SoundSet::kConcert);
    }
    if (!std::isnan(options.resonance)) {
        job.ports.emplace_back(controls::symbol(controls::Control::kResonance), options.resonance);
    }
    if (!std::isnan(options.width)) {
        job.ports.emplace_back(controls::symbol(controls::Control::kWidth), options.width);
    }
    job.preparations = options.settingsPath.empty() ? nullptr : &preparations;
    job.channels = options.channels;
    job.format = WavOutput::renderFormat(format);

    ProgressMeter meter(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1,
                        format.samplesPerSec);
    const RenderResult result = RenderSong(
        *song, job,
        [&](const int16_t* samples, uint64_t frames) { return output.append(samples, frames); },
        [&](const RenderProgress& progress) { meter.update(progress.songShare, progress.frames); });
    if (!result.ok) {
        meter.clear();
        output.discard();
        fail(result.error);
        return kExitFailure;
    }
    if (const std::string error = output.commit(); !error.empty()) {
        meter.clear();
        fail(error);
        return kExitFailure;
    }
    meter.finish(result.frames);
    return 0;
}
