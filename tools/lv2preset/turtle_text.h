// Text as a preset's Turtle carries it. A Turtle file is UTF-8 throughout: one
// stray byte in a string makes the whole preset unreadable to a host, so every
// text goes through tuning::utf8Text before it is quoted.
#pragma once

#include <string>
#include <string_view>

namespace lv2preset {

// A Turtle string literal holding exactly `utf8` (valid UTF-8): quotes,
// backslashes and line ends escaped, and every other control character
// written as \uXXXX so that the file's lines stay readable. Thread: any.
std::string turtleString(std::string_view utf8);

// The file URI of an absolute path, as Turtle's <...> holds it: every byte
// outside the letters, digits and the few marks a URI path allows is
// percent-encoded, so spaces, non-ASCII and '>' cannot end or break it.
// Thread: any.
std::string fileUri(std::string_view absolutePath);

}  // namespace lv2preset
