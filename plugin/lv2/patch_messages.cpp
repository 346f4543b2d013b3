/*
 * Reads patch:Set and patch:Get objects from the control port and appends patch:Set events to an
 * output sequence. mapUrids must run first, since every other function compares against the Urids
 * it returns. readRequest walks the object's properties, checking each against the object's byte
 * count, to find patch:property and patch:value. namedParameter and fileKindOf then turn the
 * property into a scale or keymap kind. appendSet lays out a fixed SetHeader followed by the path
 * bytes and its padding.
 */
#include "plugin/lv2/patch_messages.h"

#include <lv2/patch/patch.h>

#include <cstring>
#include <string_view>

namespace lv2patch {

namespace {

// Rounds up to the 8-byte alignment of atoms: 13 gives 16, and 16 stays 16.
std::uint32_t padded(std::uint32_t size) {
    return (size + 7u) & ~7u;
}

}  // namespace

Urids mapUrids(const LV2_URID_Map& map) {
    const auto id = [&map](const char* uri) { return map.map(map.handle, uri); };
    Urids urids;
    urids.object = id(LV2_ATOM__Object);
    urids.blank = id(LV2_ATOM__Blank);
    urids.path = id(LV2_ATOM__Path);
    urids.string = id(LV2_ATOM__String);
    urids.urid = id(LV2_ATOM__URID);
    urids.uri = id(LV2_ATOM__URI);
    urids.set = id(LV2_PATCH__Set);
    urids.get = id(LV2_PATCH__Get);
    urids.property = id(LV2_PATCH__property);
    urids.value = id(LV2_PATCH__value);
    urids.files[0] = id(kScaleUri);
    urids.files[1] = id(kKeymapUri);
    urids.texts[0] = id(kScaleTextUri);
    urids.texts[1] = id(kKeymapTextUri);
    return urids;
}

bool fileKindOf(const Urids& urids, LV2_URID property, TuningFileKind& kind) {
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The zero test keeps a parameter URI that failed to map (URID 0) from matching a property
        // of 0; index 0 is the scale and 1 the keymap.
        if (property != 0 && property == urids.files[i]) {
            kind = static_cast<TuningFileKind>(i);
            return true;
        }
    }
    return false;
}

namespace {

// Whether `property`, the patch:property of a message, names one of our
// parameters, as an atom:URID or as the URI's text.
bool namedParameter(const Urids& urids, const LV2_Atom& property, TuningFileKind& kind) {
    // The URID body is read only when the atom's size covers it.
    if (property.type == urids.urid && property.size >= sizeof(LV2_URID)) {
        return fileKindOf(urids, reinterpret_cast<const LV2_Atom_URID*>(&property)->body, kind);
    }
    // If atom:URI did not map, a property of type 0 would otherwise be taken for a URI.
    if (property.type != urids.uri || urids.uri == 0) {
        return false;
    }
    // The text ends at the first NUL within the atom's size, so a URI with or without its closing
    // NUL compares equal.
    const std::string_view text(
        reinterpret_cast<const char*>(&property + 1),
        strnlen(reinterpret_cast<const char*>(&property + 1), property.size));
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (text == (i == 0 ? kScaleUri : kKeymapUri)) {
            kind = static_cast<TuningFileKind>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

Request readRequest(const Urids& urids, LV2_URID type, const void* body, std::uint32_t size) {
    Request request;
    // Needs at least the id and otype; hosts send both atom:Object and atom:Blank.
    if ((type != urids.object && type != urids.blank) || size < sizeof(LV2_Atom_Object_Body)) {
        return request;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    LV2_Atom_Object_Body object;
    std::memcpy(&object, bytes, sizeof object);
    if (object.otype != urids.set && object.otype != urids.get) {
        return request;
    }
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    std::uint32_t position = sizeof(LV2_Atom_Object_Body);
    while (position + sizeof(LV2_Atom_Property_Body) <= size) {
        const auto* p = reinterpret_cast<const LV2_Atom_Property_Body*>(bytes + position);
        const std::uint32_t valueSize = p->value.size;
        // Cannot wrap, since the loop condition keeps position plus the property header within
        // size.
        if (valueSize > size - position - sizeof(LV2_Atom_Property_Body)) {
            return request;  // a property that claims more than the object holds
        }
        // When a key repeats, the last property with it wins.
        if (p->key == urids.property) {
            property = &p->value;
        } else if (p->key == urids.value) {
            value = &p->value;
        }
        // A URID value takes 16 + 4 = 20 bytes, padded to 24.
        position += padded(static_cast<std::uint32_t>(sizeof(LV2_Atom_Property_Body)) + valueSize);
    }
    TuningFileKind kind = TuningFileKind::kScale;
    const bool named = property != nullptr && namedParameter(urids, *property, kind);
    // A Get without a property asks for both files; a Get of a property that is not ours stays
    // kNone.
    if (object.otype == urids.get) {
        if (property == nullptr) {
            request.kind = Request::kGet;
            request.both = true;
        } else if (named) {
            request.kind = Request::kGet;
            request.file = kind;
        }
        return request;
    }
    // A Set of a property that is not ours is kNone; for one of ours, the file kind is kept even
    // when the value is unusable.
    if (!named) {
        return request;
    }
    request.file = kind;
    if (value == nullptr || (value->type != urids.path && value->type != urids.string)) {
        request.kind = Request::kUnusableSet;
        return request;
    }
    const char* text = reinterpret_cast<const char*>(value + 1);
    request.kind = Request::kSet;
    // The view points into the event and is bounded by the atom's size; a size of 0 gives an empty
    // path.
    request.path = std::string_view(text, strnlen(text, value->size));
    return request;
}

namespace {

// The atom of a patch:Set of one path, header included, up to the path's bytes.
struct SetHeader {
    LV2_Atom_Object object;
    LV2_Atom_Property_Body property;
    LV2_URID propertyValue;
    // Keeps the value property 8-byte aligned after the 4-byte URID: 16 + 16 + 4 + 4 + 16 = 56.
    std::uint32_t pad;
    LV2_Atom_Property_Body value;
};

static_assert(sizeof(SetHeader) == 56, "the message's layout has no padding");

}  // namespace

// For "a.scl", pathBytes is 6, padded to 8, so the event takes 8 + 56 + 8 = 72 bytes.
std::uint32_t setEventSize(std::string_view path) {
    const auto pathBytes = static_cast<std::uint32_t>(path.size() + 1);
    // The event's frame, then the atom.
    return static_cast<std::uint32_t>(sizeof(std::int64_t) + sizeof(SetHeader)) + padded(pathBytes);
}

bool appendSet(const Urids& urids, LV2_Atom_Sequence& sequence, std::uint32_t capacity,
               TuningFileKind kind, std::string_view path) {
    const std::uint32_t used = sequence.atom.size;
    const std::uint32_t needed = setEventSize(path);
    // The first test bounds the path before its size is trusted; used > capacity is tested before
    // the subtraction so that it cannot wrap.
    if (path.size() >= capacity || used > capacity || needed > capacity - used) {
        return false;
    }
    const auto pathBytes = static_cast<std::uint32_t>(path.size() + 1);
    auto* event = reinterpret_cast<std::uint8_t*>(&sequence.body) + used;
    LV2_Atom_Event head{};
    head.time.frames = 0;
    // The atom's size excludes its own 8-byte header: 48 plus the path and its NUL.
    head.body.size = static_cast<std::uint32_t>(sizeof(SetHeader) - sizeof(LV2_Atom)) + pathBytes;
    head.body.type = urids.object;
    SetHeader set{};
    set.object.atom = head.body;
    set.object.body.id = 0;
    set.object.body.otype = urids.set;
    set.property.key = urids.property;
    set.property.value.size = sizeof(LV2_URID);
    set.property.value.type = urids.urid;
    set.propertyValue = urids.files[static_cast<std::uint32_t>(kind)];
    set.value.key = urids.value;
    set.value.value.size = pathBytes;
    set.value.value.type = urids.path;
    std::memcpy(event, &head.time, sizeof head.time);
    std::memcpy(event + sizeof head.time, &set, sizeof set);
    std::uint8_t* text = event + sizeof head.time + sizeof set;
    if (!path.empty()) {
        std::memcpy(text, path.data(), path.size());  // an empty view's data may be null
    }
    // Writes the NUL and the padding, e.g. 3 zero bytes after a 5-byte path.
    std::memset(text + path.size(), 0, padded(pathBytes) - path.size());
    // The size grows only after every byte is written, so a false return leaves the sequence as it
    // was.
    sequence.atom.size = used + needed;
    return true;
}

}  // namespace lv2patch
