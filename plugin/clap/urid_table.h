// The URID map the instrument is given inside the CLAP plug-in, with its
// unmap, which the state needs to write property keys and types as URIs.
// Each URI gets the next number from 1 on, the first time it is asked for,
// and keeps it. The instrument maps only while it loads, saves and restores,
// never while it renders. Thread: any, for every function.
#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>

class UridTable {
  public:
    UridTable();
    UridTable(const UridTable&) = delete;
    UridTable& operator=(const UridTable&) = delete;

    LV2_URID map(const char* uri);
    // The URI of `urid`, or null for a number never given; it stays valid as
    // long as the table.
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &mapFeature_; }

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> uris_;  // by number - 1; a deque keeps their text in place
    LV2_URID_Map mapFeature_{};
};
