// A settings file as the program takes it: loaded into the preparation table
// through the settings file object (the start-up path of config.dat; the same
// read as " 設定読込"), shown the way the preparation dialog and the keyboard
// initialise from it (list selection, slider position, key colour), and given
// to the instrument as " 設定読込" gives it, over the block the previous input
// left there (the first over a freshly loaded instrument, as at start-up). The
// instrument is a sanitized build of the plug-in, loaded once by the real host
// engine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/session/engine_setup.h"
#include "app/session/preparations.h"
#include "app/session/settings_file.h"
#include "fuzz/fuzz_support.h"

namespace {

class NoWaveOwner : public WaveNotificationSink {
  public:
    void post(WaveHeader*) override {}
};

// A copy of the plug-in beside a sample set of two short recordings, so the
// treatments that the settings trigger reload and rewrite real files. Keys 0
// and 1 play a recording long enough for every branch of the treatments (the
// screw's attack ends after about 200 frames); the other 126 keys play one of
// 16 frames, which keeps an input's 128 treatments cheap without leaving any
// branch out.
std::string preparePlugin() {
    const std::filesystem::path dir = fuzzsupport::scratchDir() / "program";
    const std::filesystem::path sampleData = dir / "SampleData";
    std::filesystem::create_directories(sampleData);
    std::filesystem::copy_file(KORVANE_FUZZ_PLUGIN_PATH, dir / "Korvane.so",
                               std::filesystem::copy_options::overwrite_existing);
    auto writeWave = [&](const char* name, std::size_t frames) {
        std::vector<std::int16_t> values(frames);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<std::int16_t>((i % 16) * 2000 - 16000);
        }
        const auto wave = fuzzsupport::waveImage(values);
        fuzzsupport::writeFile(sampleData / name, wave.data(), wave.size());
    };
    writeWave("low.wav", 256);
    writeWave("high.wav", 16);
    const std::string samples = "low.wav,Low,0\nhigh.wav,High,72\n";
    const std::string programs = "Program\nP,1.0,2,Piano\nS,0,1,low.wav\nS,2,127,high.wav\nEnd\n";
    fuzzsupport::writeFile(sampleData / "samples.txt",
                           reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size());
    fuzzsupport::writeFile(sampleData / "programs.txt",
                           reinterpret_cast<const std::uint8_t*>(programs.data()), programs.size());
    return (dir / "Korvane.so").string();
}

CVstHostMain& host() {
    static NoWaveOwner owner;
    static CVstHostMain engine(&owner, -1, 32768, 4, 100, 10,
                               std::make_unique<ManualAudioBackend>());
    return engine;
}

// Keeps the dialog's values from being optimised away.
std::int64_t shownSum = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceMessages();
    if (LoadInstrument(host(), preparePlugin(), 0) != 1) {
        std::abort();  // without the instrument the target would test nothing
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzzsupport::scratchDir() / "config.dat").string();
    fuzzsupport::writeFile(path, data, size);

    SettingsBlock defaults;
    ResetPreparations(defaults);
    SettingsBlock block;
    {
        // Loads at creation and writes the block back when it goes, as the
        // program does with config.dat at start and exit.
        CSettingsFile file(path, &block, kSettingsBlockBytes, &defaults);
        for (int note = 0; note < kNoteCount; ++note) {
            shownSum += InitialTreatmentSelection(block.methods[note]);
            const int position = InitialRangePosition(block.ranges[note]);
            shownSum += position + static_cast<std::int64_t>(RangeFromPosition(position));
            if (const auto colour = TreatmentColour(block.methods[note])) {
                shownSum += colour->r + colour->g + colour->b;
            }
        }
        static SettingsBlock applied = defaults;
        ApplySettingsBlock(host(), block, &applied);
        applied = block;
    }
    return 0;
}
