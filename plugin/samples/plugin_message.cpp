/*
 * Routes each report to a handler: the calling thread's own if it has one, else the process-wide
 * one, which by default writes a single line to standard error. A null text or caption reaches any
 * handler as an empty string.
 */
#include "plugin/samples/plugin_message.h"

#include <atomic>
#include <cstdio>

namespace {

void writeToStandardError(const char* text, const char* caption) {
    std::fprintf(stderr, "Korvane: %s: %s\n", caption ? caption : "", text ? text : "");
}

std::atomic<PluginMessageHandler> currentHandler{&writeToStandardError};
thread_local PluginMessageHandler threadHandler = nullptr;

}  // namespace

void showPluginMessage(const char* text, const char* caption) {
    const PluginMessageHandler handler = threadHandler ? threadHandler : currentHandler.load();
    handler(text ? text : "", caption ? caption : "");
}

PluginMessageHandler setPluginMessageHandler(PluginMessageHandler handler) {
    // Null installs the default writer instead, so currentHandler never holds null and
    // showPluginMessage can call it without a check.
    return currentHandler.exchange(handler ? handler : &writeToStandardError);
}

PluginMessageHandler setThreadPluginMessageHandler(PluginMessageHandler handler) {
    const PluginMessageHandler previous = threadHandler;
    threadHandler = handler;
    return previous;
}
