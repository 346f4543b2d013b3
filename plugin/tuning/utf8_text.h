// Text as hosts and Turtle files carry it: UTF-8 throughout. Older scale
// files are often Latin-1, and one stray byte in a saved session or preset
// makes the whole file unreadable to a host, so tuning text is made UTF-8
// before it is stored anywhere.
#pragma once

#include <string>
#include <string_view>

#include "plugin/tuning/tuning_result.h"

namespace tuning {

// `bytes` as valid UTF-8: well-formed sequences are kept as they are, and
// every other byte is read as Latin-1 (the encoding of older scale files and
// of many file names written before UTF-8), so that nothing is dropped; the
// numbers of a scale or map are ASCII and read the same either way.
// `recoded` tells whether any byte had to be. Thread: any (allocates).
std::string utf8Text(std::string_view bytes, bool& recoded);

// A tuning file's `bytes` as sessions and presets store them: utf8Text, after
// refusing a NUL byte with an error naming `fileName` and its line. Stores
// keep the text as a C string, where a NUL would cut it short and the restored
// tuning would differ. Thread: any (allocates).
TuningResult<std::string> storableText(std::string_view bytes, const std::string& fileName,
                                       bool& recoded);

}  // namespace tuning
