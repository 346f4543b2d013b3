// The host's plug-in slots, one per MIDI channel, shared by the engine, its
// event store and its mix.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/host/vst_plugin.h"

inline constexpr int32_t kPluginSlotCount = 16;

using PluginSlots = std::array<std::unique_ptr<CVstPlugin>, kPluginSlotCount>;
