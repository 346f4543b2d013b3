/*
 * Builds CVstHostMain engines with the fixed ring settings and starts the instrument in slot 0.
 * The format overload scales the buffer size so each buffer spans the default's time.
 * LoadInstrument and AttachInstrument share StartInstrument, which sets the program, resumes and
 * sets full gain whatever loading returned.
 */
#include "app/session/engine_setup.h"

#include <utility>

#include "app/host/vst_host_main.h"
#include "plugin/sampler/sampler_parameters.h"

std::unique_ptr<CVstHostMain> MakeEngine(WaveNotificationSink* owner,
                                         std::unique_ptr<AudioBackend> backend) {
    return std::make_unique<CVstHostMain>(owner, kEngineWaveDevice, kEngineBufferBytes,
                                          kEngineBufferCount, kEngineLatencyMs, kEnginePeriodMs,
                                          std::move(backend));
}

std::unique_ptr<CVstHostMain> MakeEngine(WaveNotificationSink* owner,
                                         std::unique_ptr<AudioBackend> backend,
                                         const WaveFormat& format) {
    // The default buffer's frames (mono 16-bit at 44.1 kHz), at the format's
    // rate, in the format's frames: the latency must fit in the ring whatever
    // the format.
    const WaveFormat standard;
    // 32768 / 2 = 16384 default frames; at 48000 Hz, 16384 * 48000 / 44100 = 17832 (truncated).
    // Stereo 16-bit blockAlign 4 gives 71328 bytes. Multiplying before dividing, in 64 bits, keeps
    // the precision.
    const std::int64_t frames = static_cast<std::int64_t>(kEngineBufferBytes) /
                                standard.blockAlign * format.samplesPerSec / standard.samplesPerSec;
    const auto bytes = static_cast<std::int32_t>(frames * format.blockAlign);
    return std::make_unique<CVstHostMain>(owner, kEngineWaveDevice, bytes, kEngineBufferCount,
                                          kEngineLatencyMs, kEnginePeriodMs, std::move(backend),
                                          format);
}

namespace {

// Runs whether or not loading succeeded and returns its result unchanged.
int StartInstrument(CVstHostMain& host, int loaded, int program) {
    host.setPluginProgram(0, program);
    host.resumePlugin(0);
    host.outputGain.store(1.0);
    return loaded;
}

}  // namespace

int LoadInstrument(CVstHostMain& host, const std::string& pluginPath, int program) {
    return StartInstrument(host, host.loadPlugin(0, pluginPath), program);
}

int AttachInstrument(CVstHostMain& host, AEffect* effect, int program) {
    return StartInstrument(host, host.attachPlugin(0, effect), program);
}

void ApplyPreparation(CVstHostMain& host, int note, std::int32_t method, float range) {
    // Plain numbers, not 0..1: the instrument takes them as they are.
    host.setPluginParameter(0, SamplerParameters::kEffectMethod, static_cast<float>(method));
    host.setPluginParameter(0, SamplerParameters::kEffectNote, static_cast<float>(note));
    host.setPluginParameter(0, SamplerParameters::kEffectRange, range);
}
