// The Turtle files of the korvane.lv2 bundle, written from the table of
// controls: manifest.ttl names the plug-in, its editor, their binaries and the
// factory presets; korvane.ttl describes the plug-in's ports; korvane_ui.ttl
// what the editor needs from a host; presets.ttl holds the factory presets.
// Every key's pair of ports follows one pattern; ports added later come after
// the keys', in the order they were added. Thread: any.
#pragma once

#include <string>
#include <vector>

namespace lv2bundle {

struct BundleTurtle {
    std::string manifest;  // manifest.ttl
    std::string plugin;    // korvane.ttl
    std::string ui;        // korvane_ui.ttl
    std::string presets;   // presets.ttl
};

// The four files for the plug-in binary `binary` (a name inside the bundle).
// `programNames` are the sample set's programs, UTF-8 (see
// plugin/controls/program_names.h): the program port offers those alone, each
// by its name. With none (no set known when the bundle is built) it offers
// every program number a set may define, unnamed.
BundleTurtle bundleTurtle(const std::string& binary, const std::vector<std::string>& programNames);

}  // namespace lv2bundle
