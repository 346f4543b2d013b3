// A host's URID map: each URI gets the next number from 1 on, the first time
// it is asked for, and keeps it. Thread-safe, as urid:map must be, and the
// text unmap returns stays valid as long as the map.
#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace lv2kit {

class UridMap {
  public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    // Thread: any.
    LV2_URID map(const char* uri);
    LV2_URID operator()(const char* uri) { return map(uri); }
    // The URI of `urid`, or null for a number never given. Thread: any.
    const char* unmap(LV2_URID urid) const;

    // The features a plug-in is given; they point to this map, which mapping
    // changes only behind its lock. Thread: any.
    LV2_URID_Map* mapFeature() const { return &mapFeature_; }
    LV2_URID_Unmap* unmapFeature() const { return &unmapFeature_; }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_;  // by number - 1; a deque keeps their text in place
    mutable LV2_URID_Map mapFeature_{};
    mutable LV2_URID_Unmap unmapFeature_{};
};

}  // namespace lv2kit
