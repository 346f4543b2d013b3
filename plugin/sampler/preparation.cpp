// Preparing a key: reload the clean recording of its sample, rewrite it with the
// chosen treatment, and swap the result in between two render calls.
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "plugin/engine/preparation_treatments.h"
#include "plugin/sampler/sampler_effect.h"
#include "plugin/samples/plugin_message.h"

namespace {

// The key of an Effect Note value, truncated toward zero; none when it lies
// outside the key map (the value comes straight from the host).
std::optional<std::size_t> effectKey(float note) {
    const double key = std::trunc(static_cast<double>(note));
    if (!(key >= 0.0 && key < SampleSet::kKeyCount)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(key);
}

}  // namespace

WaveSample SamplerEffect::reloadEffectSample(const WaveSample& current) const {
    // Built aside, and without copying the current data first: a load replaces the
    // format and the data, and the name, file name and pitch are all it keeps.
    WaveSample reloaded;
    reloaded.name = current.name;
    reloaded.fileName = current.fileName;
    reloaded.rootFrequency = current.rootFrequency;
    // A slot that no samples.txt line filled has no file to go back to, and a
    // file that cannot be opened leaves a load's sample as it was: then the
    // current data (perhaps an earlier treatment's) is what gets treated.
    if (current.fileName.empty()) {
        return current;
    }
    const std::string path = sampleSet_.sampleDataPath(current.fileName);
    if (reloaded.loadFile(path) == WaveSample::LoadResult::kUntouched) {
        return current;
    }
    return reloaded;
}

void SamplerEffect::applyPreparation() {
    std::lock_guard control(controlMutex);
    const std::optional<std::size_t> key = effectKey(effectNote);
    if (!key) {
        return;
    }
    // The recording the key plays, which the voices share with its zone.
    WaveSample& target =
        sampleSet_.samples[SampleSet::slotOfKey(sampleSet_.keyMap, static_cast<int>(*key))];
    try {
        WaveSample prepared = reloadEffectSample(target);
        applyPreparationMethod(prepared, preparationMethodFromParameter(effectMethod), effectRange);
        {
            // Voices already sounding hear the new data from their next frame on.
            std::lock_guard render(renderMutex);
            target.swap(prepared);
        }
        // `prepared` now holds the old data and frees it here, outside the render lock.
    } catch (const std::bad_alloc&) {
        showPluginMessage("Out of memory: the preparation was not applied.", "Error");
    }
}
