/*
 * Runs the preset tool through the shell and reads a preset back the way a host would for the
 * plug-in. loadPreset loads the bundle into a lilv world that already knows the plug-in and picks
 * the related preset whose rdfs:label matches. It collects the preset's port values through
 * lilv_state_emit_port_values, then restores its state into a StateCatcher posing as an instance,
 * so the tuning properties can be inspected. Both reads share one UridMap, so types mapped while
 * parsing unmap back to their URIs.
 */
#include "tests/lv2/preset_tool.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>

#include "tests/lv2/lv2_host.h"
#include "tools/lv2kit/port_values.h"

namespace lv2test {
namespace {

// Only these four keys are asked of retrieve, so any other property the state holds never reaches
// properties.
constexpr const char* kStateKeys[] = {
    "urn:korvane:lv2:piano#scale",
    "urn:korvane:lv2:piano#scaleText",
    "urn:korvane:lv2:piano#keymap",
    "urn:korvane:lv2:piano#keymapText",
};

// What the plug-in's restore() gets, caught by a stand-in for the plug-in: its
// descriptor answers the state interface and keeps every property it is given.
struct StateCatcher {
    lv2kit::UridMap* urids = nullptr;
    std::map<std::string, StateProperty>* properties = nullptr;

    static LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                    LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
        auto* self = static_cast<StateCatcher*>(handle);
        for (const char* key : kStateKeys) {
            std::size_t size = 0;
            std::uint32_t type = 0;
            std::uint32_t flags = 0;
            // A key the state lacks comes back null and is skipped, so properties holds only the
            // keys the preset actually sets.
            const void* value = retrieve(state, self->urids->map(key), &size, &type, &flags);
            if (value == nullptr) {
                continue;
            }
            std::string body(static_cast<const char*>(value), size);
            // Drops one closing NUL, so a 4-byte "abc\0" is stored as "abc".
            if (!body.empty() && body.back() == '\0') {
                body.pop_back();
            }
            (*self->properties)[key] = {self->urids->unmap(type), body};
        }
        return LV2_STATE_SUCCESS;
    }
    static const void* extensionData(const char* uri) {
        // The interface is a function-local static, so the returned pointer outlives the call; its
        // save entry is null because only restore is ever called.
        static const LV2_State_Interface interface { nullptr, restore };
        return std::string(uri) == LV2_STATE__interface ? &interface : nullptr;
    }
};

}  // namespace

RunResult runCommand(const std::string& command) {
    RunResult result;
    // Standard error is merged into the captured output, so the tool's complaints can be searched
    // for there.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        result.output += buffer;
    }
    const int status = pclose(pipe);
    // A failed popen, or a child killed by a signal, leaves status at -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult runPresetTool(const std::string& arguments) {
    return runCommand(std::string(KORVANE_LV2_PRESET) + " " + arguments);
}

// Each quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

LoadedPreset loadPreset(const std::filesystem::path& presets, const std::string& label) {
    LoadedPreset loaded;
    World world;  // the plug-in through LV2_PATH
    LilvWorld* lilv = world.world();
    // The trailing slash makes the URI name the bundle directory itself.
    const std::string uri = "file://" + presets.string() + "/";
    LilvNode* bundle = lilv_new_uri(lilv, uri.c_str());
    lilv_world_load_bundle(lilv, bundle);
    lilv_node_free(bundle);
    LilvNode* presetClass = lilv_new_uri(lilv, LV2_PRESETS__Preset);
    LilvNode* labelUri = lilv_new_uri(lilv, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(world.plugin(), presetClass);
    lv2kit::UridMap urids;
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        lilv_world_load_resource(lilv, preset);
        LilvNode* name = lilv_world_get(lilv, preset, labelUri, nullptr);
        const bool wanted = name != nullptr && label == lilv_node_as_string(name);
        lilv_node_free(name);
        if (!wanted) {
            continue;
        }
        // If several presets share the label, each one is read in turn, and later port values
        // overwrite earlier ones in ports.
        LilvState* state = lilv_state_new_from_world(lilv, urids.mapFeature(), preset);
        if (state == nullptr) {
            continue;
        }
        loaded.found = true;
        struct Sink {
            std::map<std::string, float>* values;
            lv2kit::UridMap* urids;
        } sink{&loaded.ports, &urids};
        // The callback converts each stored atom to a float through the same URID map that lilv
        // used while parsing.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* s = static_cast<Sink*>(data);
                (*s->values)[symbol] = lv2kit::storedNumber(*s->urids, value, size, type);
            },
            &sink);
        StateCatcher catcher{&urids, &loaded.properties};
        LV2_Descriptor descriptor{};
        descriptor.URI = kPluginUri;
        descriptor.extension_data = StateCatcher::extensionData;
        // lilv_state_restore looks up the state interface through extension_data and calls restore
        // with the catcher as its handle; no set_value callback is given, since the port values
        // were already taken.
        LilvInstance instance{&descriptor, &catcher, nullptr};
        lilv_state_restore(state, &instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free(state);
    }
    lilv_nodes_free(related);
    lilv_node_free(labelUri);
    lilv_node_free(presetClass);
    return loaded;
}

}  // namespace lv2test
