// Bringing the instrument into slot 0 the way the program starts it.
#pragma once

#include <string>

class CVstHostMain;

// loadPlugin(0, path), setPluginProgram(0, program), resumePlugin(0),
// outputGain = 1.0. Returns loadPlugin's result (1 ok, 0 failed and reported);
// the later steps run either way and do nothing on an empty slot. Thread: UI.
int LoadInstrument(CVstHostMain& host, const std::string& pluginPath, int program);
