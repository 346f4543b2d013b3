// korvane.lv2 in place of Korvane.so: the LV2 instrument hosted through lilv
// behind the engine's plug-in record, so the render's engine, player and
// timing stay the same. KorvaneApp's preparations become the instrument's key
// ports, converted as korvane-lv2-preset converts them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/session/settings_block.h"
#include "plugin/keyboard/instrument_names.h"
#include "tools/lv2host/vst_bridge.h"

class CVstHostMain;

// The LV2 instrument's URI.
inline constexpr const char* kLv2InstrumentUri = keyboard::kPluginUri;

// The bundle a render plays when none is named: korvane.lv2 where the build
// tree or the package puts it in relation to the tool's folder, else the first
// korvane.lv2 in the folders of LV2_PATH (without it: ~/.lv2, /usr/local/lib/lv2,
// /usr/lib/lv2). Empty when there is none. Thread: any.
std::string DefaultLv2Bundle(const std::string& toolFolder);

// Instantiates the instrument of `bundle` at the engine's rate and block size,
// sets the key ports of `preparations` (null: the ports' defaults) and puts it
// in slot 0 with `program`, as LoadInstrument does; the instrument has taken
// in its ports before this returns. `soundSet` 0 or above sets the sound_set
// port. `bridge` receives the instance, which must outlive the engine. Empty on
// success, else the message. What the instrument warned of while loading (it
// went on, as with a concert set it cannot play) is added to `warnings`, if
// given. `ports` are control ports set by symbol after the rest. Thread: UI.
std::string LoadLv2Instrument(CVstHostMain& host, const std::string& bundle,
                              const SettingsBlock* preparations, int program,
                              std::unique_ptr<lv2host::VstBridge>& bridge, int soundSet = -1,
                              std::vector<std::string>* warnings = nullptr,
                              const std::vector<std::pair<std::string, float>>& ports = {});
