// The port values of an LV2 state as a host saves and restores them: the
// callbacks lilv's state functions take (get, set), over the host's own
// control values, and the reading of a stored value of any number type.
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/lv2kit/urid_map.h"

namespace lv2kit {

class PortValues {
  public:
    // Control values by port index, found by their symbols; both stay the
    // caller's and must outlive this. Thread: owner.
    PortValues(const std::map<std::string, std::uint32_t>& symbols, std::vector<float>& values,
               UridMap& urids)
        : symbols_(symbols), values_(values), urids_(urids) {}

    // A port's value as a state stores it (a float), or null for a symbol that
    // names no control port. `data` is the PortValues. Thread: owner.
    static const void* get(const char* symbol, void* data, std::uint32_t* size,
                           std::uint32_t* type);
    // Takes a stored value for a port: a number of any type LV2 stores (float,
    // double, int, long, bool); others and unknown symbols are left alone.
    // Thread: owner.
    static void set(const char* symbol, void* data, const void* value, std::uint32_t size,
                    std::uint32_t type);

  private:
    const std::map<std::string, std::uint32_t>& symbols_;
    std::vector<float>& values_;
    UridMap& urids_;
};

// A stored number as a float: NaN when `type` is no number type or `size`
// does not fit it. Thread: any.
float storedNumber(UridMap& urids, const void* value, std::uint32_t size, std::uint32_t type);

}  // namespace lv2kit
