// A RIFF/WAVE file as the instrument takes it: read into a sample by the wave
// reader, then rewritten by each of the four treatments in turn, each on a
// fresh copy of what was read.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "plugin/engine/preparation_treatments.h"
#include "plugin/samples/wave_sample.h"

namespace {
// Keeps the read-back below from being optimised away.
std::int64_t readBackSum = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzzsupport::scratchDir() / "sample.wav").string();
    fuzzsupport::writeFile(path, data, size);

    WaveSample loaded;
    loaded.load(path);
    // Every strength the program can set (1.0 to 5.0 in tenths), picked by the
    // input's length so the file's bytes stay as they are.
    const float range = 1.0f + static_cast<float>(size % 41) / 10.0f;
    for (PreparationMethod method : {PreparationMethod::kScrew, PreparationMethod::kBolt,
                                     PreparationMethod::kRubber, PreparationMethod::kReverse}) {
        WaveSample treated(loaded);
        applyPreparationMethod(treated, method, range);
        // Reading every frame back walks the whole rewritten buffer under the
        // sanitizers.
        for (std::uint32_t frame = 0; frame < treated.frameCount(); ++frame) {
            readBackSum += treated.getSample(frame, 0);
        }
    }
    return 0;
}
