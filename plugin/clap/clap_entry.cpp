// The plug-in's only export: clap_entry, its factory and the one plug-in it
// makes. Each function is a one-line adapter to ClapInstrument; a call with a
// null plug-in or arguments out of range answers "no" rather than crash.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/render_mode.h"

namespace {

// The folder of the LV2 bundle whose samples the plug-in plays: beside the
// folder of korvane.clap, as lib/clap and lib/lv2 lie side by side.
std::string dataPath;

// This returns null for a null plug-in. Every adapter below checks for that before calling on, and
// answers false, an error, or nothing.
ClapInstrument* self(const clap_plugin_t* plugin) {
    return ClapInstrument::from(plugin);
}

bool init(const clap_plugin_t* plugin) {
    return self(plugin) != nullptr && self(plugin)->init();
}

// Deleting null does nothing. The destructor closes the editor and then drops the instrument and
// its worker.
void destroy(const clap_plugin_t* plugin) {
    delete self(plugin);
}

bool activate(const clap_plugin_t* plugin, double rate, std::uint32_t minFrames,
              std::uint32_t maxFrames) {
    return self(plugin) != nullptr && self(plugin)->activate(rate, minFrames, maxFrames);
}

void deactivate(const clap_plugin_t* plugin) {
    if (self(plugin) != nullptr) {
        self(plugin)->deactivate();
    }
}

bool startProcessing(const clap_plugin_t* plugin) {
    return self(plugin) != nullptr && self(plugin)->startProcessing();
}

void stopProcessing(const clap_plugin_t* plugin) {
    if (self(plugin) != nullptr) {
        self(plugin)->stopProcessing();
    }
}

void reset(const clap_plugin_t* plugin) {
    if (self(plugin) != nullptr) {
        self(plugin)->reset();
    }
}

// A null process struct is answered with an error rather than read.
clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process) {
    return self(plugin) != nullptr && process != nullptr ? self(plugin)->process(*process)
                                                         : CLAP_PROCESS_ERROR;
}

// Nothing is done here: the editor's work runs from the host's timer or from its own thread.
void onMainThread(const clap_plugin_t*) {}

// -- extensions --

std::uint32_t noteCount(const clap_plugin_t*, bool isInput) {
    // There is one note input and no note output.
    return isInput ? 1 : 0;
}

// Only input port 0 exists. Zeroing the struct first leaves every field not set below, the name's
// tail included, at zero.
bool noteGet(const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
    if (!isInput || index != 0 || info == nullptr) {
        return false;
    }
    *info = {};
    info->id = 0;
    // Pedals, bend and programs arrive as MIDI; notes come either way.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    // Notes arrive in either dialect and takeNoteEvent turns both into MIDI, but pedals, bend and
    // programs come only as MIDI, so MIDI is asked for.
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::strcpy(info->name, "Notes");
    return true;
}

const clap_plugin_note_ports_t notePorts = {noteCount, noteGet};

// There are no audio inputs and one stereo output.
std::uint32_t audioCount(const clap_plugin_t*, bool isInput) {
    return isInput ? 0 : 1;
}

bool audioGet(const clap_plugin_t*, std::uint32_t index, bool isInput,
              clap_audio_port_info_t* info) {
    if (isInput || index != 0 || info == nullptr) {
        return false;
    }
    *info = {};
    info->id = 0;
    std::strcpy(info->name, "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    // process writes only when the host's buffer has at least these two channels; with fewer, the
    // instrument runs with no outputs connected.
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no audio input to share a buffer with.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t audioPorts = {audioCount, audioGet};

std::uint32_t paramCount(const clap_plugin_t* plugin) {
    return self(plugin) != nullptr ? self(plugin)->parameterCount() : 0;
}

bool paramInfo(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
    return self(plugin) != nullptr && info != nullptr && self(plugin)->parameterInfo(index, *info);
}

// Null out-pointers are refused here, so ClapInstrument always receives references.
bool paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    return self(plugin) != nullptr && value != nullptr && self(plugin)->parameterValue(id, *value);
}

bool paramText(const clap_plugin_t* plugin, clap_id id, double value, char* text,
               std::uint32_t size) {
    return self(plugin) != nullptr && self(plugin)->valueToText(id, value, text, size);
}

bool paramFromText(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
    return self(plugin) != nullptr && value != nullptr &&
           self(plugin)->textToValue(id, text, *value);
}

void paramFlush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                const clap_output_events_t* out) {
    if (self(plugin) != nullptr) {
        self(plugin)->flush(in, out);
    }
}

const clap_plugin_params_t params = {paramCount, paramInfo,     paramValue,
                                     paramText,  paramFromText, paramFlush};

// The stream is passed on as a reference, so a null stream is refused first.
bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    return self(plugin) != nullptr && stream != nullptr && self(plugin)->save(*stream);
}

bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    return self(plugin) != nullptr && stream != nullptr && self(plugin)->load(*stream);
}

const clap_plugin_state_t state = {stateSave, stateLoad};

// The plug-in can render faster or slower than real time, which lets the host offer offline
// rendering.
bool hardRealtime(const clap_plugin_t*) {
    return false;
}

bool renderSet(const clap_plugin_t* plugin, std::int32_t mode) {
    // Only the two known modes reach setOffline; any other value answers false and leaves the mode
    // as it was.
    return self(plugin) != nullptr && (mode == kClapRenderRealtime || mode == kClapRenderOffline) &&
           self(plugin)->setOffline(mode == kClapRenderOffline);
}

// The render table comes from render_mode.h, not from a CLAP header, as does the extension id it
// is found under.
const ClapPluginRender render = {hardRealtime, renderSet};

// This is static, so the question can be answered before any instance exists.
bool guiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return ClapInstrument::editorApiSupported(api, floating);
}

// This matches the only case editorApiSupported accepts: an embedded X11 window.
bool guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) {
        return false;
    }
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}

bool guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    return self(plugin) != nullptr && self(plugin)->createEditor(api, floating);
}

void guiDestroy(const clap_plugin_t* plugin) {
    if (self(plugin) != nullptr) {
        self(plugin)->destroyEditor();
    }
}

bool guiSetScale(const clap_plugin_t*, double) {
    return false;  // the editor follows the X server's own scale
}

// This answers false until createEditor, so the host never takes a size for an editor that does
// not exist.
bool guiGetSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    return self(plugin) != nullptr && width != nullptr && height != nullptr &&
           self(plugin)->editorSize(*width, *height);
}

bool guiCanResize(const clap_plugin_t*) {
    return true;
}

// Zeroing leaves the aspect-ratio fields off, so the host may resize either way freely, down to
// the minimum adjustEditorSize sets.
bool guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (hints == nullptr) {
        return false;
    }
    *hints = {};
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    return true;
}

bool guiAdjustSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    return self(plugin) != nullptr && width != nullptr && height != nullptr &&
           self(plugin)->adjustEditorSize(*width, *height);
}

bool guiSetSize(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
    return self(plugin) != nullptr && self(plugin)->setEditorSize(width, height);
}

// A null window is refused here; setEditorParent then checks that the API is X11.
bool guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    return self(plugin) != nullptr && window != nullptr && self(plugin)->setEditorParent(*window);
}

bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) {
    return false;  // embedded only
}

// An embedded editor has no title bar of its own to name.
void guiSuggestTitle(const clap_plugin_t*, const char*) {}

bool guiShow(const clap_plugin_t* plugin) {
    return self(plugin) != nullptr && self(plugin)->showEditor();
}

bool guiHide(const clap_plugin_t* plugin) {
    return self(plugin) != nullptr && self(plugin)->hideEditor();
}

// The initializer is positional, so this order must follow the members of clap_plugin_gui_t.
const clap_plugin_gui_t gui = {guiSupported,    guiPreferred, guiCreate,    guiDestroy,
                               guiSetScale,     guiGetSize,   guiCanResize, guiResizeHints,
                               guiAdjustSize,   guiSetSize,   guiSetParent, guiSetTransient,
                               guiSuggestTitle, guiShow,      guiHide};

void onTimer(const clap_plugin_t* plugin, clap_id timer) {
    if (self(plugin) != nullptr) {
        self(plugin)->onTimer(timer);
    }
}

const clap_plugin_timer_support_t timerSupport = {onTimer};

// Each extension is looked up by its id string. A null or unknown id gives null, which the host
// takes as "not supported". Timer support is offered whether or not the host itself has timers.
const void* extension(const clap_plugin_t*, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) {
        return &notePorts;
    }
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) {
        return &audioPorts;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &params;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return &state;
    }
    if (std::strcmp(id, kClapRenderExtension) == 0) {
        return &render;
    }
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
        return &gui;
    }
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
        return &timerSupport;
    }
    return nullptr;
}

// -- the factory --

const char* features[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SAMPLER,
                          CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// This is positional: id, name, vendor, then empty url, manual and support strings. The version
// comes from the build's KORVANE_VERSION and the feature list ends in null. Its address is put
// into each plug-in made, so it must outlive them all.
const clap_plugin_descriptor_t descriptor = {
    CLAP_VERSION_INIT,
    ClapInstrument::kId,
    "Korvane",
    "Korvane",
    "",
    "",
    "",
    KORVANE_VERSION,
    "A prepared piano: each key can carry a screw, a bolt, rubber or play reversed",
    features,
};

std::uint32_t pluginCount(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*,
                                                 std::uint32_t index) {
    // Only index 0 names a plug-in; every other index gives null.
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id) {
    // A wrong id, or a host whose CLAP version is not compatible, gets no plug-in.
    if (host == nullptr || id == nullptr || std::strcmp(id, ClapInstrument::kId) != 0 ||
        !clap_version_is_compatible(host->clap_version)) {
        return nullptr;
    }
    // create returns null when allocation fails, and that null is passed on to the host.
    ClapInstrument* instrument = ClapInstrument::create(host, dataPath);
    if (instrument == nullptr) {
        return nullptr;
    }
    // plugin() gives a const view of the struct held inside the instance; its function pointers
    // are filled here, while the constructor sets plugin_data.
    auto* plugin = const_cast<clap_plugin_t*>(instrument->plugin());
    plugin->desc = &descriptor;
    plugin->init = init;
    plugin->destroy = destroy;
    plugin->activate = activate;
    plugin->deactivate = deactivate;
    plugin->start_processing = startProcessing;
    plugin->stop_processing = stopProcessing;
    plugin->reset = reset;
    plugin->process = process;
    plugin->get_extension = extension;
    plugin->on_main_thread = onMainThread;
    return plugin;
}

const clap_plugin_factory_t factory = {pluginCount, pluginDescriptor, createPlugin};

// This runs once per load of the shared object and computes dataPath for every instance created
// afterwards.
bool entryInit(const char* path) {
    if (path == nullptr) {
        return false;
    }
    try {
        // A link to korvane.clap (the package's in /usr/lib/clap, or one in
        // ~/.clap) leads to the file itself. Installed, it lies in the LV2
        // bundle whose samples and editor it uses, since a shared object
        // directly below /usr/lib/clap would make the package run ldconfig on
        // removal and stay behind as "config-files"; built, it lies beside
        // the bundle's folder.
        char* resolved = realpath(path, nullptr);
        // When realpath fails, the path is used as the host gave it. The buffer realpath allocated
        // is freed right after the copy.
        const std::string file(resolved != nullptr ? resolved : path);
        std::free(resolved);
        const std::size_t slash = file.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string(".") : file.substr(0, slash);
        // A manifest.ttl beside the file means it sits inside the bundle. Otherwise the bundle is
        // taken from the sibling lv2 folder of the build: a file in F gives F/../lv2 and the
        // bundle's name.
        dataPath = access((folder + "/manifest.ttl").c_str(), F_OK) == 0
                       ? folder
                       : folder + "/../lv2/korvane.lv2";
    } catch (...) {
        // Any exception from the string work makes init fail, and the host then does not load the
        // plug-in.
        return false;
    }
    return true;
}

// dataPath is left as it is; a later entryInit overwrites it.
void entryDeinit() {}

const void* entryFactory(const char* id) {
    // Only the plug-in factory is offered; any other factory id gives null.
    return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}

}  // namespace

// This is the only name the shared object exports, since everything above lies in an unnamed
// namespace. The host looks it up by this name.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit,
                                                               entryDeinit, entryFactory};
