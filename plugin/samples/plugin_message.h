// The plug-in's only way of telling the user something: a text and a caption.
// By default the report becomes one line on standard error; tests install a
// recorder in its place.
#pragma once

using PluginMessageHandler = void (*)(const char* text, const char* caption);

// Reports a message through the calling thread's handler if it has one, else
// through the process-wide handler. Thread: any.
void showPluginMessage(const char* text, const char* caption);

// Installs a handler (null restores the default) and returns the previous one.
// Thread: any, but tests install before they start the code under test.
PluginMessageHandler setPluginMessageHandler(PluginMessageHandler handler);

// Installs a handler for the messages reported on the calling thread alone,
// ahead of the process-wide one (null removes it), and returns the thread's
// previous one. A plug-in instance that loads or treats on a host's thread
// sends that work's reports to its own log this way, while instances working
// on other threads at the same moment keep theirs. Thread: any; it affects
// only the caller.
PluginMessageHandler setThreadPluginMessageHandler(PluginMessageHandler handler);
