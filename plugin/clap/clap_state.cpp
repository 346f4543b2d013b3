/*
 * Turns a `State` into bytes and back. `write` emits the magic text, the version, the value count,
 * then each value as a length-prefixed symbol and its float bits, then the property count and each
 * property's key, type, flags and value. Every number is four little-endian bytes, and every text
 * is its length followed by its bytes with no terminator. `read` walks the same layout through a
 * bounds-checked `Reader`. Any check that fails sets `error` and returns no state.
 */
#include "plugin/clap/clap_state.h"

#include <bit>
#include <cstring>

namespace clapstate {

namespace {

// `read` compares this prefix byte for byte, trailing newline included.
constexpr std::string_view kMagic = "Korvane CLAP state\n";
// `read` accepts only this exact version.
constexpr std::uint32_t kVersion = 1;
// Symbols and URIs are short; a longer one is damage.
constexpr std::uint32_t kMaxNameBytes = 4096;

// Little-endian: 0x01020304 is written as 04 03 02 01.
void putNumber(std::string& out, std::uint32_t value) {
    const char bytes[4] = {
        static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
        static_cast<char>((value >> 16) & 0xFFu), static_cast<char>((value >> 24) & 0xFFu)};
    out.append(bytes, sizeof bytes);
}

void putText(std::string& out, std::string_view text) {
    putNumber(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // `position_` only moves after a size check, so it never passes the end and the subtraction
    // cannot wrap.
    bool number(std::uint32_t& value) {
        if (bytes_.size() - position_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[position_ + i]))
                     << (8 * i);
        }
        position_ += 4;
        return true;
    }
    // The length is checked against `most` and against the bytes left before anything is copied. A
    // length of 10 with 6 bytes left fails.
    bool text(std::string& value, std::uint32_t most) {
        std::uint32_t size = 0;
        if (!number(size) || size > most || size > bytes_.size() - position_) {
            return false;
        }
        value.assign(bytes_.substr(position_, size));
        position_ += size;
        return true;
    }
    bool skip(std::string_view expected) {
        // `substr` stops at the end, so a stream shorter than `expected` compares unequal instead
        // of throwing.
        if (bytes_.substr(position_, expected.size()) != expected) {
            return false;
        }
        position_ += expected.size();
        return true;
    }
    std::size_t left() const { return bytes_.size() - position_; }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::string write(const State& state) {
    // One allocation: a state is written on every save, and hosts save often.
    std::size_t size = kMagic.size() + 12;
    // 12 covers the version and the two counts. Each value takes a length word, its symbol and 4
    // bytes of float bits.
    for (const auto& [symbol, value] : state.values) {
        size += 8 + symbol.size();
    }
    for (const Property& property : state.properties) {
        // 16 covers three length words and the flags word.
        size += 16 + property.key.size() + property.type.size() + property.value.size();
    }
    std::string out;
    out.reserve(size);
    out.append(kMagic);
    putNumber(out, kVersion);
    putNumber(out, static_cast<std::uint32_t>(state.values.size()));
    for (const auto& [symbol, value] : state.values) {
        putText(out, symbol);
        // `bit_cast` keeps the float's exact bits, signed zero and NaN included.
        putNumber(out, std::bit_cast<std::uint32_t>(value));
    }
    putNumber(out, static_cast<std::uint32_t>(state.properties.size()));
    for (const Property& property : state.properties) {
        putText(out, property.key);
        putText(out, property.type);
        putNumber(out, property.flags);
        putText(out, property.value);
    }
    return out;
}

std::optional<State> read(std::string_view bytes, std::string& error) {
    // The size limit is checked before any parsing.
    if (bytes.size() > kMaxStateBytes) {
        error = "the state is larger than any Korvane saves";
        return std::nullopt;
    }
    Reader reader(bytes);
    if (!reader.skip(kMagic)) {
        error = "the state is not one of Korvane's";
        return std::nullopt;
    }
    std::uint32_t version = 0;
    if (!reader.number(version) || version != kVersion) {
        error = "the state is of a version this Korvane does not know";
        return std::nullopt;
    }
    // Returns `nullopt_t`, which converts to the function's optional result.
    const auto damaged = [&error] {
        error = "the state is damaged";
        return std::nullopt;
    };
    State state;
    std::uint32_t count = 0;
    // Each entry takes at least 8 bytes: a count beyond that is damage, and
    // never makes the reader reserve room for it.
    if (!reader.number(count) || count > reader.left() / 8) {
        return damaged();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string symbol;
        std::uint32_t bits = 0;
        if (!reader.text(symbol, kMaxNameBytes) || !reader.number(bits)) {
            return damaged();
        }
        state.values.emplace_back(std::move(symbol), std::bit_cast<float>(bits));
    }
    // A property takes at least 16 bytes: three length words and its flags.
    if (!reader.number(count) || count > reader.left() / 16) {
        return damaged();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Property property;
        if (!reader.text(property.key, kMaxNameBytes) ||
            !reader.text(property.type, kMaxNameBytes) || !reader.number(property.flags) ||
            !reader.text(property.value, static_cast<std::uint32_t>(kMaxStateBytes))) {
            return damaged();
        }
        state.properties.push_back(std::move(property));
    }
    // Trailing bytes after the last property make the whole state refused.
    if (reader.left() != 0) {
        return damaged();
    }
    return state;
}

}  // namespace clapstate
