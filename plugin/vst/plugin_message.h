// The message function belongs to the sample library now, below every plug-in
// format; this name stays for the files that still include it from here.
#pragma once

#include "plugin/samples/plugin_message.h"
