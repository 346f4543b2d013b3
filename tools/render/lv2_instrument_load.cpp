/*
 * Finds the instrument's LV2 bundle and loads it into the host. DefaultLv2Bundle checks a list of
 * candidate folders and returns the first one that holds a manifest.ttl. LoadLv2Instrument opens
 * the plug-in and sets its key ports from a settings block, using the same keyValues conversion as
 * the preset tool. It then sets the sound set and any extra ports, in that order, so an entry in
 * `ports` for a key port overrides the block. Any missing port aborts before `bridge` is assigned.
 * Only after all ports are set is the plug-in wrapped and attached to the host.
 */
#include "tools/render/lv2_instrument_load.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/session/engine_setup.h"
#include "plugin/controls/control_table.h"
#include "tools/lv2preset/preset_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBundleName = "korvane.lv2";

// A folder counts as a bundle only if manifest.ttl exists as a regular file; errors count as
// absent.
bool isBundle(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / "manifest.ttl", error);
}

}  // namespace

std::string DefaultLv2Bundle(const std::string& toolFolder) {
    std::vector<fs::path> candidates;
    // build/bin/korvane-render beside build/lib/lv2; the package's
    // /usr/lib/korvane/korvane-render beside /usr/lib/lv2.
    const fs::path tool(toolFolder);
    // Paths relative to the tool's own folder are checked first, so a build or package copy wins
    // over installed ones.
    candidates.push_back(tool / ".." / "lib" / "lv2" / kBundleName);
    candidates.push_back(tool / ".." / "lv2" / kBundleName);
    // A non-empty LV2_PATH replaces the home and system folders entirely. For example, "/a::/b"
    // gives /a/korvane.lv2 and /b/korvane.lv2, and the empty entry is skipped.
    if (const char* path = std::getenv("LV2_PATH"); path != nullptr && path[0] != '\0') {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            if (!folder.empty()) {
                candidates.push_back(fs::path(folder) / kBundleName);
            }
        }
    } else {
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            candidates.push_back(fs::path(home) / ".lv2" / kBundleName);
        }
        candidates.push_back(fs::path("/usr/local/lib/lv2") / kBundleName);
        candidates.push_back(fs::path("/usr/lib/lv2") / kBundleName);
    }
    for (const fs::path& candidate : candidates) {
        if (isBundle(candidate)) {
            // lexically_normal removes the "..": "build/bin/../lib/lv2/korvane.lv2" becomes
            // "build/lib/lv2/korvane.lv2".
            return candidate.lexically_normal().string();
        }
    }
    // An empty string means no candidate held a bundle.
    return {};
}

std::string LoadLv2Instrument(CVstHostMain& host, const std::string& bundle,
                              const SettingsBlock* preparations, int program,
                              std::unique_ptr<lv2host::VstBridge>& bridge, int soundSet,
                              std::vector<std::string>* warnings,
                              const std::vector<std::pair<std::string, float>>& ports) {
    std::string error;
    std::unique_ptr<lv2host::PluginHost> plugin =
        lv2host::PluginHost::open(bundle, kLv2InstrumentUri, host.sampleRate(),
                                  static_cast<std::uint32_t>(host.blockFrames()), error);
    if (plugin == nullptr) {
        return error;
    }
    if (warnings != nullptr) {
        // Warnings from opening the plug-in are passed on only when the caller asked for them.
        warnings->insert(warnings->end(), plugin->warnings().begin(), plugin->warnings().end());
    }
    if (preparations != nullptr) {
        // Out-of-range values are made the port's as the preset tool makes
        // them; its warnings are the caller's to show.
        std::vector<std::string> warnings;
        const lv2preset::KeyValues values = lv2preset::keyValues(*preparations, warnings);
        for (int key = 0; key < 128; ++key) {
            const std::string treatment = controls::symbol(controls::Control::kTreatment, key);
            const std::string strength = controls::symbol(controls::Control::kStrength, key);
            // The treatment goes in as a float, since control ports take floats. A missing port
            // ends the load with `bridge` unchanged.
            if (!plugin->setControl(treatment, static_cast<float>(values.treatment[key]))) {
                return bundle + ": the LV2 plug-in has no port " + treatment +
                       ", so it cannot take the preparations";
            }
            if (!plugin->setControl(strength, values.strength[key])) {
                return bundle + ": the LV2 plug-in has no port " + strength +
                       ", so it cannot take the preparations";
            }
        }
    }
    // A negative soundSet leaves the port at the plug-in's default.
    if (soundSet >= 0) {
        const std::string symbol = controls::symbol(controls::Control::kSoundSet);
        if (!plugin->setControl(symbol, static_cast<float>(soundSet))) {
            return bundle + ": the LV2 plug-in has no port " + symbol +
                   ", so it cannot choose its sounds";
        }
    }
    // Set last, so these values override the preparations and the sound set.
    for (const auto& [symbol, value] : ports) {
        if (!plugin->setControl(symbol, value)) {
            return bundle + ": the LV2 plug-in has no port " + symbol;
        }
    }
    // The bridge takes ownership of the plug-in and is stored before attaching, so it outlives a
    // failed attach. AttachInstrument must return exactly 1.
    bridge = std::make_unique<lv2host::VstBridge>(std::move(plugin));
    if (AttachInstrument(host, bridge->effect(), program) != 1) {
        return "cannot load the instrument " + bundle;
    }
    return {};
}
