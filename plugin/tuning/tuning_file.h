// Reading a scale or keyboard map file from disk, with the limits that keep a
// wrong path or a hostile file from blocking or exhausting the reader.
#pragma once

#include <cstddef>
#include <string>

#include "plugin/tuning/keyboard_map.h"
#include "plugin/tuning/scala_scale.h"
#include "plugin/tuning/tuning_result.h"

namespace tuning {

// Far more than the largest scale the reader takes, with comments, needs.
constexpr std::size_t kMaxTuningFileBytes = 1 << 20;

// The whole contents of the regular file at `path`, at most `maxBytes` of
// them. A missing file, a directory, a device or pipe (never opened in a way
// that could wait), a file that is larger or grows past the limit while read,
// and any read error give an error naming the file. Thread: worker (file
// I/O, allocates).
TuningResult<std::string> readTuningFile(const std::string& path,
                                         std::size_t maxBytes = kMaxTuningFileBytes);

// readTuningFile, then parseScale / parseKeyboardMap; errors name `path`.
// Thread: worker.
TuningResult<Scale> loadScale(const std::string& path);
TuningResult<KeyboardMap> loadKeyboardMap(const std::string& path);

}  // namespace tuning
