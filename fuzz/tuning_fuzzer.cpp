// A scale and a keyboard map as a user may pick them: one input holds the
// .scl text and the .kbm text, split at the first NUL byte, and its last two
// bytes choose the reference pitch and the stretch. Both are read, and the
// table is built from every combination that was read, as the instrument's
// worker does. Whatever the files say, an error must be printable text that
// names a line, and every key that sounds must have a finite pitch within
// the table's bounds, so no input can reach the engine as an absurd
// frequency. Every few inputs the scale also goes through a file, so the file
// reader runs under the fuzzer too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "plugin/tuning/tuning_file.h"
#include "plugin/tuning/tuning_table.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkError(const tuning::TuningError& error) {
    check(!error.message.empty());
    for (char c : error.message) {
        check(c >= 0x20 && c < 0x7F);
    }
}

void checkTable(const tuning::TuningTable& table) {
    for (int key = 0; key < tuning::TuningTable::kKeyCount; ++key) {
        const double pitch = table.pitch(key);
        check(std::isfinite(pitch));
        if (table.sounds(key)) {
            check(pitch >= tuning::kLowestPitch && pitch <= tuning::kHighestPitch);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(std::memchr(text, 0, size));
    const std::string_view scaleText(text, split ? static_cast<std::size_t>(split - text) : size);
    const std::string_view mapText =
        split ? std::string_view(split + 1, static_cast<std::size_t>(text + size - split - 1))
              : std::string_view();

    const auto scale = tuning::parseScale(scaleText, "fuzz.scl");
    if (!scale.ok()) {
        checkError(scale.error());
        check(scale.error().line > 0);
    }
    const auto map = tuning::parseKeyboardMap(mapText, "fuzz.kbm");
    if (!map.ok()) {
        checkError(map.error());
        check(map.error().line > 0);
    }

    // The last two bytes as settings, past both ends of their ranges too.
    tuning::TuningSettings settings;
    if (size >= 2) {
        settings.referencePitch = 400.0 + data[size - 2] * 0.3;
        settings.stretch = data[size - 1] == 0xFF ? NAN : (data[size - 1] - 32) / 160.0;
    }
    const tuning::Scale* scales[] = {nullptr, scale.ok() ? &scale.value() : nullptr};
    const tuning::KeyboardMap* maps[] = {nullptr, map.ok() ? &map.value() : nullptr};
    for (const tuning::Scale* s : scales) {
        for (const tuning::KeyboardMap* m : maps) {
            checkTable(tuning::buildTuningTable(s, m, settings));
        }
    }

    static unsigned inputs = 0;
    if (++inputs % 16 == 0) {
        static const std::string path = (fuzzsupport::scratchDir() / "fuzz.scl").string();
        fuzzsupport::writeFile(path, data, scaleText.size());
        const auto loaded = tuning::loadScale(path);
        check(loaded.ok() == scale.ok());
        if (!loaded.ok()) {
            checkError(loaded.error());
        }
    }
    return 0;
}
