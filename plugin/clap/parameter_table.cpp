/*
 * Builds the plug-in's parameter list once from the instrument's ports and answers lookups by id,
 * by symbol and by port. The constructor walks every port, keeps those that carry a control, and
 * derives each id from the control's symbol. It then fills two side tables: byId_, sorted (id,
 * index) pairs for a binary search, and byPort_, from port to index. parameters() holds the single
 * table, made on its first call.
 */
#include "plugin/clap/parameter_table.h"

#include <algorithm>

#include "plugin/lv2/port_values.h"

std::uint32_t parameterId(const std::string& symbol) {
    std::uint32_t hash = 2166136261u;
    for (const char c : symbol) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    // Moves the reserved 0xFFFFFFFF onto its neighbour, so two symbols can share an id;
    // indexOfSymbol therefore compares the symbol as well.
    return hash == 0xFFFFFFFFu ? 0xFFFFFFFEu : hash;
}

ParameterTable::ParameterTable() {
    // In the order of the instrument's ports, to which controls are only ever
    // added at the end: hosts that store a parameter by its place in the
    // list (Qtractor does) find it there in every later version.
    for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
        const std::optional<controls::ControlRef> control = lv2ports::controlOfPort(port);
        if (!control) {
            continue;
        }
        Parameter parameter;
        parameter.control = *control;
        parameter.symbol = controls::symbol(control->control, control->key);
        parameter.id = parameterId(parameter.symbol);
        parameter.port = port;
        parameters_.push_back(std::move(parameter));
    }
    // One entry for every port, -1 where the port carries no control, so indexOfPort needs only a
    // bounds check.
    byPort_.assign(lv2ports::kPortCount, -1);
    for (std::uint32_t i = 0; i < parameters_.size(); ++i) {
        byId_.emplace_back(parameters_[i].id, i);
        byPort_[parameters_[i].port] = static_cast<std::int32_t>(i);
    }
    // Sorted by id, then by index; indexOf's lower_bound relies on this order.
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
    // Another symbol whose hash equals this one's gives none rather than that symbol's parameter.
    if (!index || parameters_[*index].symbol != symbol) {
        return std::nullopt;
    }
    return index;
}

std::optional<std::uint32_t> ParameterTable::indexOfPort(std::uint32_t port) const {
    if (port >= byPort_.size() || byPort_[port] < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(byPort_[port]);
}

const ParameterTable& parameters() {
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time.
    static const ParameterTable table;
    return table;
}
