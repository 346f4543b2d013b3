// The instrument's tuning parameters as a host drives them: patch:Set and
// patch:Get events for the control port, the patch:Set messages it answers on
// patch_out, tuning files in a folder of their own, and the state interface
// called directly.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace lv2test {

// The same URIs as the preset test's kScale and kKeymap. announcements maps them to the names
// "scale" and "keymap".
constexpr const char* kScaleUri = "urn:korvane:lv2:piano#scale";
constexpr const char* kKeymapUri = "urn:korvane:lv2:piano#keymap";

// Pads after each piece to a multiple of 8, so every property of the object starts on an 8-byte
// boundary. For example, appending 20 bytes to an empty vector leaves 24, the last 4 of them zero.
inline void append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    while (bytes.size() % 8 != 0) {
        bytes.push_back(0);
    }
}

// The patch:property of a patch message: the parameter `property` names.
inline void appendProperty(std::vector<std::uint8_t>& bytes, Host& host, const char* property) {
    // A property body is a key, a context of 0 and a value atom header. Here the value is a 4-byte
    // URID, so the piece is 16 + 4 = 20 bytes, padded to 24.
    const LV2_Atom_Property_Body key{
        host.map(LV2_PATCH__property), 0, {sizeof(LV2_URID), host.map(LV2_ATOM__URID)}};
    const LV2_URID parameter = host.map(property);
    std::vector<std::uint8_t> keyBytes(sizeof key + sizeof parameter);
    std::memcpy(keyBytes.data(), &key, sizeof key);
    std::memcpy(keyBytes.data() + sizeof key, &parameter, sizeof parameter);
    append(bytes, keyBytes.data(), keyBytes.size());
}

// A patch:Set of `property` to the atom:Path `path`, or a patch:Get of
// `property` (all of them when null).
inline Event patchSet(Host& host, const char* property, const std::string& path) {
    // The bytes begin with the object body (id 0, otype patch:Set) and have no atom header. The
    // atom type goes into event.type instead.
    std::vector<std::uint8_t> bytes;
    const LV2_Atom_Object_Body object{0, host.map(LV2_PATCH__Set)};
    append(bytes, &object, sizeof object);
    appendProperty(bytes, host, property);
    // The value size counts the terminating NUL. valueBytes is zero-filled, so the byte after the
    // copied path is that NUL. For example, "/a.scl" gives a size of 7 and 23 bytes, padded to 24.
    const LV2_Atom_Property_Body value{
        host.map(LV2_PATCH__value),
        0,
        {static_cast<std::uint32_t>(path.size() + 1), host.map(LV2_ATOM__Path)}};
    std::vector<std::uint8_t> valueBytes(sizeof value + path.size() + 1, 0);
    std::memcpy(valueBytes.data(), &value, sizeof value);
    std::memcpy(valueBytes.data() + sizeof value, path.data(), path.size());
    append(bytes, valueBytes.data(), valueBytes.size());
    Event event;
    event.type = host.map(LV2_ATOM__Object);
    event.bytes = bytes;
    return event;
}

inline Event patchGet(Host& host, const char* property = nullptr) {
    std::vector<std::uint8_t> bytes;
    const LV2_Atom_Object_Body object{0, host.map(LV2_PATCH__Get)};
    append(bytes, &object, sizeof object);
    // With no property, the object has no properties at all.
    if (property != nullptr) {
        appendProperty(bytes, host, property);
    }
    Event event;
    event.type = host.map(LV2_ATOM__Object);
    event.bytes = bytes;
    return event;
}

// One patch:Set the instrument wrote: "scale" or "keymap", and the path.
struct Announced {
    std::string parameter;
    std::string path;
    bool operator==(const Announced& other) const = default;
};

inline void PrintTo(const Announced& announced, std::ostream* out) {
    *out << announced.parameter << " = \"" << announced.path << "\"";
}

// The patch:Set messages written to patch_out since the last call; anything
// else there is reported as parameter "?".
inline std::vector<Announced> announcements(Host& host) {
    std::vector<Announced> found;
    for (const OutputEvent& event : host.takePatchOut()) {
        Announced announced{"?", ""};
        LV2_Atom atom;
        // Headers are copied with memcpy rather than read through casts, so the event buffer's
        // alignment does not matter.
        std::memcpy(&atom, event.atom.data(), sizeof atom);
        LV2_Atom_Object_Body object{};
        // When the atom is not an object, or is too small to hold one, object stays zeroed, and
        // the event is reported with parameter "?".
        if (atom.type == host.map(LV2_ATOM__Object) && atom.size >= sizeof object) {
            std::memcpy(&object, event.atom.data() + sizeof atom, sizeof object);
        }
        std::size_t position = sizeof atom + sizeof object;
        const std::size_t end = sizeof atom + atom.size;
        bool isSet = object.otype == host.map(LV2_PATCH__Set);
        // The loop walks the properties while a whole property header fits within the atom. Each
        // step rounds header plus value up to 8; for example, a URID value gives (16 + 4 + 7) / 8
        // * 8 = 24.
        while (isSet && position + sizeof(LV2_Atom_Property_Body) <= end) {
            LV2_Atom_Property_Body property;
            std::memcpy(&property, event.atom.data() + position, sizeof property);
            const std::uint8_t* value = event.atom.data() + position + sizeof property;
            if (property.key == host.map(LV2_PATCH__property)) {
                LV2_URID parameter;
                std::memcpy(&parameter, value, sizeof parameter);
                announced.parameter = parameter == host.map(kScaleUri)    ? "scale"
                                      : parameter == host.map(kKeymapUri) ? "keymap"
                                                                          : "?";
            } else if (property.key == host.map(LV2_PATCH__value) &&
                       property.value.type == host.map(LV2_ATOM__Path)) {
                // The path is read as a C string, relying on the NUL inside the value.
                announced.path = reinterpret_cast<const char*>(value);
            }
            position += (sizeof property + property.value.size + 7) / 8 * 8;
        }
        found.push_back(announced);
    }
    return found;
}

// A folder of its own for the files of one test, removed with it.
class TuningFolder {
  public:
    explicit TuningFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("korvane-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TuningFolder() { std::filesystem::remove_all(path_); }
    // Copying is deleted so that only one destructor removes the folder.
    TuningFolder(const TuningFolder&) = delete;
    TuningFolder& operator=(const TuningFolder&) = delete;

    std::string write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    // An empty name gives the folder itself.
    std::string path(const std::string& name = {}) const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

// A scale of `steps` equal steps to the octave, in cents.
inline std::string equalSteps(int steps) {
    std::string text =
        "! equal.scl\n" + std::to_string(steps) + " equal steps\n" + std::to_string(steps) + "\n";
    // Writes the pitches for steps 1 to steps − 1, then 2/1. For example, equalSteps(12) writes
    // 100.000000 through 1100.000000, then 2/1.
    for (int k = 1; k < steps; ++k) {
        text += std::to_string(1200.0 * k / steps) + "\n";
    }
    return text + "2/1\n";
}

// The state interface called directly, as a host does, with the properties a
// test chooses.
struct StoredProperty {
    std::uint32_t type = 0;
    std::string bytes;  // NUL included for strings and paths
};
using StoredProperties = std::map<std::uint32_t, StoredProperty>;

inline const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                                    std::uint32_t* type, std::uint32_t* flags) {
    // The handle is the StoredProperties map that restoreDirectly passes in.
    const auto& properties = *static_cast<const StoredProperties*>(handle);
    const auto found = properties.find(key);
    // A missing key returns null and leaves size, type and flags unwritten.
    if (found == properties.end()) {
        return nullptr;
    }
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // The pointer points into the map's string, so it stays valid only while the map lives and is
    // unchanged.
    return found->second.bytes.data();
}

inline LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                                      std::size_t size, std::uint32_t type, std::uint32_t) {
    auto& properties = *static_cast<StoredProperties*>(handle);
    // Copies the bytes. A later store to the same key replaces the earlier value, and the flags
    // are ignored.
    properties[key] = {type, std::string(static_cast<const char*>(value), size)};
    return LV2_STATE_SUCCESS;
}

inline const LV2_State_Interface* stateInterface(Host& host) {
    // The result is dereferenced below without a check, so these helpers require the plug-in to
    // provide the state interface.
    return static_cast<const LV2_State_Interface*>(host.extensionData(LV2_STATE__interface));
}

inline LV2_State_Status restoreDirectly(Host& host, const StoredProperties& properties) {
    // The const_cast is needed only because the LV2 handle is a plain pointer; retrieveProperty
    // only reads through it. The flags are 0 and no features are passed.
    return stateInterface(host)->restore(host.handle(), retrieveProperty,
                                         const_cast<StoredProperties*>(&properties), 0, nullptr);
}

inline StoredProperties saveDirectly(Host& host) {
    StoredProperties saved;
    // The status of save is not checked; whatever was stored is returned.
    stateInterface(host)->save(host.handle(), storeProperty, &saved, 0, nullptr);
    return saved;
}

}  // namespace lv2test
