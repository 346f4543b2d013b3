/*
 * Lets lilv's state save and restore reach a host's control values by port symbol: get hands out a
 * pointer to the float in the host's vector, set converts any stored number through storedNumber
 * before writing it.
 */
#include "tools/lv2kit/port_values.h"

#include <lv2/atom/atom.h>

#include <cmath>
#include <cstring>

namespace lv2kit {

const void* PortValues::get(const char* symbol, void* data, std::uint32_t* size,
                            std::uint32_t* type) {
    auto* self = static_cast<PortValues*>(data);
    const auto it = self->symbols_.find(symbol);
    // A symbol whose index lies past the values vector counts as unknown, so neither callback
    // touches memory outside it.
    if (it == self->symbols_.end() || it->second >= self->values_.size()) {
        return nullptr;
    }
    *size = sizeof(float);
    *type = self->urids_.map(LV2_ATOM__Float);
    // The pointer is into the caller's vector and stays valid only while that vector is not
    // resized.
    return &self->values_[it->second];
}

void PortValues::set(const char* symbol, void* data, const void* value, std::uint32_t size,
                     std::uint32_t type) {
    auto* self = static_cast<PortValues*>(data);
    const auto it = self->symbols_.find(symbol);
    if (it == self->symbols_.end() || it->second >= self->values_.size()) {
        return;
    }
    const float number = storedNumber(self->urids_, value, size, type);
    // NaN marks a value of no known number type or of the wrong size, so the port keeps what it
    // had.
    if (!std::isnan(number)) {
        self->values_[it->second] = number;
    }
}

float storedNumber(UridMap& urids, const void* value, std::uint32_t size, std::uint32_t type) {
    if (value == nullptr) {
        return NAN;
    }
    const char* kind = urids.unmap(type);
    // A type matches only with its exact byte size: an Int stated as 8 bytes matches no branch and
    // gives NaN.
    auto is = [&](const char* uri, std::size_t bytes) {
        return kind != nullptr && std::strcmp(kind, uri) == 0 && size == bytes;
    };
    if (is(LV2_ATOM__Float, sizeof(float))) {
        float v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    if (is(LV2_ATOM__Double, sizeof(double))) {
        double v;
        std::memcpy(&v, value, sizeof v);
        return static_cast<float>(v);
    }
    if (is(LV2_ATOM__Int, sizeof(std::int32_t)) || is(LV2_ATOM__Bool, sizeof(std::int32_t))) {
        std::int32_t v;
        std::memcpy(&v, value, sizeof v);
        return static_cast<float>(v);
    }
    if (is(LV2_ATOM__Long, sizeof(std::int64_t))) {
        std::int64_t v;
        std::memcpy(&v, value, sizeof v);
        return static_cast<float>(v);
    }
    return NAN;
}

}  // namespace lv2kit
