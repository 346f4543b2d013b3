// CLAP 1.1's render extension, which the copy of the headers Debian carries
// leaves out: its id and record, as the standard defines them. A host that
// bounces a song offline says so through it, and the plug-in may then wait
// for its worker inside process().
#pragma once

#include <clap/plugin.h>

#include <cstdint>

inline constexpr const char kClapRenderExtension[] = "clap.render";

enum : std::int32_t {
    kClapRenderRealtime = 0,
    kClapRenderOffline = 1,
};

struct ClapPluginRender {
    bool (*hasHardRealtimeRequirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, std::int32_t mode);
};
