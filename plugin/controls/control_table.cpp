/*
 * Turns controls into their symbols and display names and back, and forces any value a host writes
 * into a control's range. symbol() is the base: name() answers empty wherever symbol() does, and
 * findSymbol() undoes the "key_NNN_" prefix that symbol() adds. clampedValue() hands whole-number
 * and enumeration controls to integerValue() and clamps only continuous ones.
 */
#include "plugin/controls/control_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace controls {

std::string symbol(Control control, int key) {
    const ControlInfo& controlInfo = info(control);
    // An instrument control has a symbol only with key -1.
    if (controlInfo.group == Group::kInstrument) {
        return key == -1 ? controlInfo.symbol : std::string();
    }
    if (key < 0 || key >= kKeyCount) {
        return {};
    }
    char prefix[16];
    // %03d pads the number, so key 5 gives "key_005_".
    std::snprintf(prefix, sizeof prefix, "key_%03d_", key);
    return prefix + std::string(controlInfo.symbol);
}

std::string name(Control control, int key, keyboard::Language language) {
    if (symbol(control, key).empty()) {
        return {};
    }
    const ControlInfo& controlInfo = info(control);
    const char* own = language == keyboard::Language::kJapanese ? controlInfo.nameJapanese
                                                                : controlInfo.nameEnglish;
    if (controlInfo.group == Group::kInstrument) {
        return own;
    }
    return keyboard::noteName(key) + " " + own;
}

std::optional<ControlRef> findSymbol(std::string_view text) {
    constexpr std::string_view kKeyPrefix = "key_";
    // "key_" + three digits + "_" + the control's own symbol.
    if (text.size() > 8 && text.substr(0, kKeyPrefix.size()) == kKeyPrefix && text[7] == '_') {
        int key = 0;
        for (const char digit : text.substr(4, 3)) {
            if (digit < '0' || digit > '9') {
                return std::nullopt;
            }
            key = key * 10 + (digit - '0');
        }
        const std::string_view own = text.substr(8);
        for (const ControlInfo& controlInfo : kControls) {
            // Three digits allow keys up to 999, so "key_200_treatment" finds no control.
            if (controlInfo.group == Group::kKey && own == controlInfo.symbol && key < kKeyCount) {
                return ControlRef{controlInfo.control, key};
            }
        }
        return std::nullopt;
    }
    for (const ControlInfo& controlInfo : kControls) {
        if (controlInfo.group == Group::kInstrument && text == controlInfo.symbol) {
            return ControlRef{controlInfo.control, -1};
        }
    }
    return std::nullopt;
}

int integerValue(Control control, float value) {
    const ControlInfo& controlInfo = info(control);
    // NaN fails every comparison and would slip past both range checks, so it is caught first.
    if (std::isnan(value)) {
        return static_cast<int>(controlInfo.fallback);
    }
    if (value <= controlInfo.minimum) {
        return static_cast<int>(controlInfo.minimum);
    }
    // This check also catches +infinity, just as the one above catches -infinity, before lround
    // could see them.
    if (value >= controlInfo.maximum) {
        return static_cast<int>(controlInfo.maximum);
    }
    // lround rounds halves away from zero, so 2.5 gives 3.
    return static_cast<int>(std::lround(value));
}

std::string decimalText(float value) {
    char buffer[64];
    // Fixed format without a precision writes the shortest digits that read back as the same
    // float.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole value such as 2 comes out as "2" and gets ".0" added.
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

float clampedValue(Control control, float value) {
    const ControlInfo& controlInfo = info(control);
    if (controlInfo.kind != Kind::kContinuous) {
        return static_cast<float>(integerValue(control, value));
    }
    if (std::isnan(value)) {
        return controlInfo.fallback;
    }
    return std::clamp(value, controlInfo.minimum, controlInfo.maximum);
}

}  // namespace controls
