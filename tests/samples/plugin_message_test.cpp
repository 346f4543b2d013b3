// Where a message goes: a thread's own handler takes that thread's reports
// alone, and every other thread's still reach the process-wide handler.
#include "plugin/samples/plugin_message.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex recordedMutex;
std::vector<std::string> processWide;
std::vector<std::string> threadOwn;

void recordProcessWide(const char* text, const char*) {
    std::lock_guard lock(recordedMutex);
    processWide.emplace_back(text);
}

void recordThreadOwn(const char* text, const char*) {
    std::lock_guard lock(recordedMutex);
    threadOwn.emplace_back(text);
}

TEST(PluginMessage, AThreadsOwnHandlerTakesOnlyThatThreadsReports) {
    processWide.clear();
    threadOwn.clear();
    const PluginMessageHandler outer = setPluginMessageHandler(&recordProcessWide);
    EXPECT_EQ(setThreadPluginMessageHandler(&recordThreadOwn), nullptr);

    showPluginMessage("this thread", "caption");
    std::thread([] {
        showPluginMessage("another thread", "caption");
        // Installing on one thread leaves the others as they were.
        EXPECT_EQ(setThreadPluginMessageHandler(nullptr), nullptr);
    }).join();
    // A thread's handler is its own, not the last one installed anywhere.
    std::thread([] {
        setThreadPluginMessageHandler(&recordProcessWide);
        setThreadPluginMessageHandler(nullptr);
    }).join();
    showPluginMessage("this thread again", "caption");

    EXPECT_EQ(setThreadPluginMessageHandler(nullptr), &recordThreadOwn);
    showPluginMessage("after removal", "caption");
    setPluginMessageHandler(outer);

    EXPECT_EQ(threadOwn, (std::vector<std::string>{"this thread", "this thread again"}));
    EXPECT_EQ(processWide, (std::vector<std::string>{"another thread", "after removal"}));
}

}  // namespace
