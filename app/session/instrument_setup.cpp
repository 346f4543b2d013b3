/*
 * The same steps as engine_setup's LoadInstrument, inline: load slot 0, program, resume, full
 * gain, return the load result.
 */
#include "app/session/instrument_setup.h"

#include "app/host/vst_host_main.h"

int LoadInstrument(CVstHostMain& host, const std::string& pluginPath, int program) {
    const int loaded = host.loadPlugin(0, pluginPath);
    host.setPluginProgram(0, program);
    host.resumePlugin(0);
    host.outputGain.store(1.0);
    return loaded;
}
