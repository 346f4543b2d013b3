#include "plugin/clap/parameter_table.h"

#include <algorithm>

#include "plugin/lv2/port_values.h"

std::uint32_t parameterId(const std::string& symbol) {
    std::uint32_t hash = 2166136261u;
    for (const char c : symbol) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash == 0xFFFFFFFFu ? 0xFFFFFFFEu : hash;
}

ParameterTable::ParameterTable() {
    const auto add = [this](controls::Control control, int key) {
        Parameter parameter;
        parameter.control = {control, key};
        parameter.symbol = controls::symbol(control, key);
        parameter.id = parameterId(parameter.symbol);
        parameter.port = lv2ports::portOf(control, key < 0 ? 0 : key);
        parameters_.push_back(std::move(parameter));
    };
    for (const controls::ControlInfo& info : controls::kControls) {
        if (info.group == controls::Group::kInstrument) {
            add(info.control, -1);
        }
    }
    for (int key = 0; key < controls::kKeyCount; ++key) {
        for (const controls::ControlInfo& info : controls::kControls) {
            if (info.group == controls::Group::kKey) {
                add(info.control, key);
            }
        }
    }
    for (std::uint32_t i = 0; i < parameters_.size(); ++i) {
        byId_.emplace_back(parameters_[i].id, i);
    }
    std::sort(byId_.begin(), byId_.end());
}

std::optional<std::uint32_t> ParameterTable::indexOf(std::uint32_t id) const {
    const auto found = std::lower_bound(byId_.begin(), byId_.end(),
                                        std::pair<std::uint32_t, std::uint32_t>{id, 0});
    if (found == byId_.end() || found->first != id) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::uint32_t> ParameterTable::indexOfSymbol(const std::string& symbol) const {
    const std::optional<std::uint32_t> index = indexOf(parameterId(symbol));
    if (!index || parameters_[*index].symbol != symbol) {
        return std::nullopt;
    }
    return index;
}

const ParameterTable& parameters() {
    static const ParameterTable table;
    return table;
}
