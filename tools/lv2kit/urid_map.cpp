/*
 * Maps URIs to numbers and back for a host and its plug-ins, through C callbacks that recover the
 * map from their handle.
 */
#include "tools/lv2kit/urid_map.h"

namespace lv2kit {

UridMap::UridMap() {
    mapFeature_.handle = this;
    mapFeature_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    };
    unmapFeature_.handle = this;
    unmapFeature_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<const UridMap*>(handle)->unmap(urid);
    };
}

LV2_URID UridMap::map(const char* uri) {
    if (uri == nullptr) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    // try_emplace inserts only on first sight: the first URI gets uris_.size()+1 = 1 and sits at
    // uris_[0], which is why unmap indexes by urid - 1.
    const auto [at, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added) {
        uris_.emplace_back(uri);
    }
    return at->second;
}

const char* UridMap::unmap(LV2_URID urid) const {
    std::lock_guard lock(mutex_);
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

}  // namespace lv2kit
