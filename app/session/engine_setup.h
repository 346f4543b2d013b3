// The engine and the instrument as KorvaneApp runs them. korvane-render uses
// the same calls, so a rendered file sounds as the program plays it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/wave_format.h"
#include "app/session/settings_block.h"

struct AEffect;
class AudioBackend;
class CVstHostMain;
class WaveNotificationSink;

// The default device, 4 buffers of 32768 bytes, 100 ms latency, a pass every
// 10 ms.
inline constexpr std::int32_t kEngineWaveDevice = -1;
inline constexpr std::int32_t kEngineBufferBytes = 32768;
inline constexpr std::int32_t kEngineBufferCount = 4;
inline constexpr std::int32_t kEngineLatencyMs = 100;
inline constexpr std::int32_t kEnginePeriodMs = 10;

// A stopped engine with the settings above that plays on `backend` (null: the
// device KORVANE_AUDIO names) and tells `owner` of finished buffers.
// Thread: UI.
std::unique_ptr<CVstHostMain> MakeEngine(WaveNotificationSink* owner,
                                         std::unique_ptr<AudioBackend> backend);
// The same with the ring in `format` (see CVstHostMain), each buffer holding
// as long a time as the default one does. Thread: UI.
std::unique_ptr<CVstHostMain> MakeEngine(WaveNotificationSink* owner,
                                         std::unique_ptr<AudioBackend> backend,
                                         const WaveFormat& format);

// loadPlugin(0, path), setPluginProgram(0, program), resumePlugin(0),
// outputGain = 1.0. Returns loadPlugin's result (1 ok, 0 failed and reported);
// the later steps run either way and do nothing on an empty slot. Thread: UI.
int LoadInstrument(CVstHostMain& host, const std::string& pluginPath, int program);
// The same with an instance that lives in the program (attachPlugin); it must
// outlive the engine's slot. Thread: UI.
int AttachInstrument(CVstHostMain& host, AEffect* effect, int program);

// One key's preparation: parameter 2 = method, 3 = note, 4 = range on slot 0,
// in that order (the range is what makes the instrument rebuild the sample).
// The instrument reloads the recording the key shares with its neighbours
// clean before it treats it, for every method: method 0 undoes whatever a
// neighbour left there. Thread: UI (it owns the engine).
void ApplyPreparation(CVstHostMain& host, int note, std::int32_t method, float range);
