// The plug-in's parameters: one for each control of the table of controls,
// in the order of the instrument's control ports. A parameter's id is
// made from its control's symbol, which never changes, so automation and
// sessions stay bound to the same control when controls are added. Each
// parameter sets one control port of the instrument.
// Thread: any, for every function; parameters() builds the table on its
// first call, which the plug-in makes on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/controls/control_table.h"

struct Parameter {
    std::uint32_t id = 0;
    controls::ControlRef control;
    std::string symbol;
    std::uint32_t port = 0;  // the instrument's control port
};

class ParameterTable {
  public:
    ParameterTable();

    std::uint32_t count() const { return static_cast<std::uint32_t>(parameters_.size()); }
    const Parameter& at(std::uint32_t index) const { return parameters_[index]; }
    // The index of the parameter with `id`, or none.
    std::optional<std::uint32_t> indexOf(std::uint32_t id) const;
    // The index of the parameter of `symbol`, or none.
    std::optional<std::uint32_t> indexOfSymbol(const std::string& symbol) const;
    // The index of the parameter that sets control port `port`, or none.
    std::optional<std::uint32_t> indexOfPort(std::uint32_t port) const;

  private:
    std::vector<Parameter> parameters_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byId_;  // (id, index), sorted
    std::vector<std::int32_t> byPort_;                           // index, or -1
};

const ParameterTable& parameters();

// The id of the control with `symbol`: its 32-bit FNV-1a hash, moved off the
// one value CLAP reserves for "no parameter".
std::uint32_t parameterId(const std::string& symbol);
