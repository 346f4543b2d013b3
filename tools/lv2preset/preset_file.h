// KorvaneApp's settings files as presets of the LV2 instrument: the 128 keys'
// treatments and strengths become the values of its key ports, with a tuning
// if one is given, in a preset bundle whose manifest lists every preset in it.
#pragma once

#include <string>
#include <vector>

#include "app/session/settings_block.h"
#include "tools/lv2preset/preset_tuning.h"

namespace lv2preset {

// A settings file read whole, or why it could not be.
struct SettingsRead {
    bool ok = false;
    SettingsBlock block{};
    std::string error;
};
// Thread: any.
SettingsRead readSettingsFile(const std::string& path);

// The port values of a block, as the ports take them: a treatment outside 0..4
// is none (as KorvaneApp treats it); a strength outside 1.0..5.0 is the nearest
// of the two, NaN 2.0. `warnings` gets one line for each prepared key whose
// values had to change. Thread: any.
struct KeyValues {
    int treatment[128];
    float strength[128];
};
KeyValues keyValues(const SettingsBlock& block, std::vector<std::string>& warnings);

// The file name a preset called `name` is stored under (without ".ttl"):
// lower-case letters, digits and '-'. Thread: any.
std::string presetSlug(const std::string& name);

// Writes `directory`/<slug>.ttl for preset `name` and rewrites the folder's
// manifest.ttl to list every preset file in it; each file goes to a temporary
// name first and is renamed over the old one. The preset sets the key ports
// and what `tuning` holds. Answers "" or the error. The folder is made when
// missing. Thread: any (one writer per folder).
std::string writePreset(const std::string& directory, const std::string& name,
                        const KeyValues& values, const PresetTuning& tuning = {});

}  // namespace lv2preset
