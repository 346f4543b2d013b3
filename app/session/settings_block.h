// The preparations of all 128 MIDI notes: the exact content of a settings file
// (config.dat and every file " 設定保存" writes), stored byte for byte. The
// file format is little-endian IEEE-754, so the block is only valid as a raw
// image on a machine that stores it the same way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

struct SettingsBlock {
    std::int32_t methods[128];  // treatment per note: 0 none, 1 screw, 2 bolt, 3 rubber, 4 reverse
    float ranges[128];          // treatment range per note, 1.0..5.0 through the dialog
};

static_assert(sizeof(SettingsBlock) == 1024);
static_assert(offsetof(SettingsBlock, methods) == 0);
static_assert(offsetof(SettingsBlock, ranges) == 512);
static_assert(std::endian::native == std::endian::little);
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);

inline constexpr std::int32_t kSettingsBlockBytes = sizeof(SettingsBlock);
