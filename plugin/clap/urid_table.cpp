/*
 * Gives each URI the next number from 1, under one mutex, and turns numbers back into text. The
 * constructor points the LV2 map feature's C callback at this object's map().
 */
#include "plugin/clap/urid_table.h"

#include <algorithm>

UridTable::UridTable() {
    mapFeature_.handle = this;
    mapFeature_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridTable*>(handle)->map(uri);
    };
}

LV2_URID UridTable::map(const char* uri) {
    if (uri == nullptr) {
        return 0;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // A few dozen URIs at most: a search is as quick as an index would be.
    const auto found = std::find(uris_.begin(), uris_.end(), uri);
    if (found != uris_.end()) {
        // The place in the deque plus 1; 0 is the answer for a null URI.
        return static_cast<LV2_URID>(found - uris_.begin() + 1);
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

const char* UridTable::unmap(LV2_URID urid) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (urid == 0 || urid > uris_.size()) {
        return nullptr;
    }
    return uris_[urid - 1].c_str();
}
