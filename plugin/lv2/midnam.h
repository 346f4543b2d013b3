// Key names for hosts' piano rolls, through the MIDNAM extension that Ardour
// defines (http://ardour.org/lv2/midnam). No Debian package ships a header for
// it; the two records below follow the extension's published description, and
// only their layout matters to a host.
#pragma once

#include <lv2/core/lv2.h>

namespace midnam {

constexpr const char* kInterfaceUri = "http://ardour.org/lv2/midnam#interface";
constexpr const char* kUpdateUri = "http://ardour.org/lv2/midnam#update";

// The host's feature. update(handle) asks the host to read the document again;
// the plug-in may call it from run().
struct UpdateFeature {
    void* handle;
    void (*update)(void* handle);
};

// The plug-in's extension data. The host calls midnam and model from its own
// thread (never run()'s) and hands every text they answer back to free. Either
// may answer null.
struct Interface {
    char* (*midnam)(LV2_Handle instance);  // the whole MIDNAM document
    char* (*model)(LV2_Handle instance);   // the document's model, unique to the instance
    void (*free)(char* text);
};

}  // namespace midnam
