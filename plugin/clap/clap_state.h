// The plug-in's saved state as bytes: every parameter's value by its control's
// symbol, and the instrument's own state properties (the tuning files' names
// and contents) by their URIs, so a session keeps its scale on a machine
// without the files. Numbers are little-endian, whatever the machine.
//
// A state that is not one of ours, or is cut short, padded or damaged, is
// refused whole with a reason: nothing of it is taken in.
// No plug-in format. Thread: any, for every function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clapstate {

// A property as the instrument's save() stores it.
struct Property {
    std::string key;   // URI
    std::string type;  // URI
    std::uint32_t flags = 0;
    std::string value;  // its bytes
    bool operator==(const Property&) const = default;
};

struct State {
    std::vector<std::pair<std::string, float>> values;  // (symbol, value)
    std::vector<Property> properties;
    bool operator==(const State&) const = default;
};

// More than any real state holds: a larger stream is refused unread.
inline constexpr std::size_t kMaxStateBytes = 16u << 20;

std::string write(const State& state);
// The state `bytes` hold, or none with `error` saying why.
std::optional<State> read(std::string_view bytes, std::string& error);

}  // namespace clapstate
