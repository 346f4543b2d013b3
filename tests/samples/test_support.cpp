/*
 * Implements the file, temporary-directory and message-recording helpers declared in
 * test_support.h. Plug-in messages reach a file-local vector through setPluginMessageHandler.
 * Every MessageRecorder shares that one vector: constructing any recorder clears it, and
 * destroying any recorder detaches the handler.
 */
#include "tests/samples/test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "plugin/samples/plugin_message.h"

namespace testsupport {

namespace {

// Shared by all MessageRecorder objects; it holds (text, caption) pairs in arrival order.
std::vector<std::pair<std::string, std::string>> recorded;

void record(const char* text, const char* caption) {
    recorded.emplace_back(text, caption);
}

}  // namespace

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // One check after the write catches both a failed open and a failed write, and names the path.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

TempDir::TempDir() {
    // The pid keeps concurrent test processes apart and the counter keeps directories within one
    // process apart, e.g. pid 4242 gives korvane-samples-4242-0, then -1.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("korvane-samples-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears leftovers from an earlier process that had the same pid.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

MessageRecorder::MessageRecorder() {
    recorded.clear();
    setPluginMessageHandler(&record);
}

MessageRecorder::~MessageRecorder() {
    setPluginMessageHandler(nullptr);
}

const std::vector<std::pair<std::string, std::string>>& MessageRecorder::messages() const {
    return recorded;
}

void MessageRecorder::clear() {
    recorded.clear();
}

}  // namespace testsupport
