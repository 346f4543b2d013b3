// The patch messages of the tuning parameters: patch:Set and patch:Get read
// from the control port, patch:Set written to patch_out. Each message is
// checked against the bytes it lies in, since a host or a bad session may send
// anything. Thread: any for every function; none allocates.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string_view>

#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/tuning_jobs.h"

namespace lv2patch {

constexpr const char* kScaleUri = keyboard::kScaleUri;
constexpr const char* kKeymapUri = keyboard::kKeymapUri;
constexpr const char* kScaleTextUri = keyboard::kScaleTextUri;
constexpr const char* kKeymapTextUri = keyboard::kKeymapTextUri;

struct Urids {
    LV2_URID object = 0;
    LV2_URID blank = 0;  // what older hosts call an object without an id
    LV2_URID path = 0;
    LV2_URID string = 0;
    LV2_URID urid = 0;
    LV2_URID uri = 0;
    LV2_URID set = 0;
    LV2_URID get = 0;
    LV2_URID property = 0;
    LV2_URID value = 0;
    LV2_URID files[2] = {0, 0};  // scale, keymap parameters
    LV2_URID texts[2] = {0, 0};  // their contents in the state
};

Urids mapUrids(const LV2_URID_Map& map);

// The parameter `property` names, if it is one of ours.
bool fileKindOf(const Urids& urids, LV2_URID property, TuningFileKind& kind);

// One message from the control port. For kSet, `path` points into the event.
// kUnusableSet is a patch:Set of one of our parameters whose value is no path.
struct Request {
    enum Kind { kNone, kSet, kGet, kUnusableSet } kind = kNone;
    bool both = false;  // a patch:Get without a property: every parameter
    TuningFileKind file = TuningFileKind::kScale;
    std::string_view path;
};

// Reads the atom `body` of `size` bytes and type `type`: a patch:Set of one of
// our parameters, or a patch:Get of one of them or of all; anything else is
// kNone. Hosts differ in what they write, so the parameter may be named by an
// atom:URID or an atom:URI, and the value may be an atom:Path or an
// atom:String, with or without its closing NUL; its text ends at the first
// NUL, and an empty one (size 0 included) means no file.
Request readRequest(const Urids& urids, LV2_URID type, const void* body, std::uint32_t size);

// Bytes that a patch:Set event of `path` takes in a sequence, its frame and
// padding included.
std::uint32_t setEventSize(std::string_view path);

// Appends a patch:Set event at frame 0 naming `path` as parameter `kind`'s
// value to `sequence`, whose body may hold `capacity` bytes. False, with the
// sequence untouched, when it does not fit.
bool appendSet(const Urids& urids, LV2_Atom_Sequence& sequence, std::uint32_t capacity,
               TuningFileKind kind, std::string_view path);

}  // namespace lv2patch
