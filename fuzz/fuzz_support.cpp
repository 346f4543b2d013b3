/*
 * Builds the fixtures the fuzz targets share: a scratch folder for each process (in memory-backed
 * /dev/shm when it exists), files written there by path, 16-bit WAVE images assembled byte by
 * byte, and a small plug-in folder of samples, programs and a concert set. scratchDir makes the
 * folder on its first call and registers its removal at exit, and smallPluginDir builds inside it.
 * silenceMessages swaps the plug-in's and the application's message handlers for counters, which
 * pluginMessageCount and appMessageCount read.
 */
#include "fuzz/fuzz_support.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "app/platform/app_message.h"
#include "plugin/samples/plugin_message.h"

namespace fuzzsupport {

namespace {

// Each report routed here by silenceMessages adds one; the count functions only read these.
std::atomic<std::uint64_t> pluginMessages{0};
std::atomic<std::uint64_t> appMessages{0};

void countPluginMessage(const char*, const char*) {
    ++pluginMessages;
}

// Appends the low `bytes` bytes of value, least significant first: 0x1234 with bytes 2 gives 0x34
// then 0x12.
void appendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Declared ahead because makeScratchDir registers it with atexit before its definition.
void removeScratchDir();

std::filesystem::path makeScratchDir() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error)) {
        base = std::filesystem::temp_directory_path();
    }
    // libFuzzer ends its runs with _Exit, so the atexit clean-up below often
    // never runs: folders of processes that are gone are removed here, or
    // campaigns would pile them up in memory-backed /dev/shm.
    const std::string prefix = "korvane-fuzz-";
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // strtol reads the digits after the prefix; a name with no number there gives 0 and is
        // never removed.
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 only asks whether the process exists. Only ESRCH counts as gone, so a folder
        // whose owner lives but cannot be signalled is kept.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
    // The pid keeps the jobs of a parallel campaign apart.
    std::filesystem::path dir = base / (prefix + std::to_string(::getpid()));
    // Clears what an earlier process with the same pid left behind, so the folder starts empty.
    std::filesystem::remove_all(dir, error);
    std::filesystem::create_directories(dir);
    // Registered once, since scratchDir's static initializer is the only caller.
    std::atexit(&removeScratchDir);
    return dir;
}

void removeScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(scratchDir(), error);
}

}  // namespace

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();  // the harness itself is broken; no result would mean anything
    }
    // An empty input skips fwrite and still leaves an empty file, which the readers must handle
    // too.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
}

const std::filesystem::path& scratchDir() {
    // A function-local static: built on the first call and reused by every later one in the
    // process.
    static const std::filesystem::path dir = makeScratchDir();
    return dir;
}

void silenceMessages() {
    setPluginMessageHandler(&countPluginMessage);
    setAppMessageHandler([](const std::string&, const std::string&) { ++appMessages; });
}

std::uint64_t pluginMessageCount() {
    return pluginMessages.load();
}

std::uint64_t appMessageCount() {
    return appMessages.load();
}

std::vector<std::uint8_t> waveImage(const std::vector<std::int16_t>& values, int channels) {
    const auto dataBytes = static_cast<std::uint32_t>(values.size() * 2);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts all that follows the field: "WAVE" 4, fmt header 8, fmt body 16, data
    // header 8, then the samples. For 400 mono values that is 36 + 800 = 836.
    appendLe(out, 4 + 8 + 16 + 8 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    appendLe(out, 16, 4);
    appendLe(out, 1, 2);  // PCM
    appendLe(out, static_cast<std::uint32_t>(channels), 2);
    appendLe(out, 44100, 4);                                             // frames per second
    appendLe(out, static_cast<std::uint32_t>(44100 * 2 * channels), 4);  // bytes per second
    appendLe(out, static_cast<std::uint32_t>(2 * channels), 2);          // block align
    appendLe(out, 16, 2);                                                // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    appendLe(out, dataBytes, 4);
    for (std::int16_t value : values) {
        // The cast keeps the two's-complement bits, so -16000 (0xC180) is written as 0x80, 0xC1.
        appendLe(out, static_cast<std::uint16_t>(value), 2);
    }
    return out;
}

}  // namespace fuzzsupport

namespace fuzzsupport {

std::intptr_t minimalHostCallback(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                                  float) {
    // kVstVersion for audioMasterVersion, 0 for every other opcode.
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::filesystem::path smallPluginDir(const std::string& name) {
    const std::filesystem::path root = scratchDir() / name;
    const std::filesystem::path sampleData = root / "SampleData";
    // Reuse is judged by programs.txt alone, so later calls in the process return the folder the
    // first call made.
    if (std::filesystem::exists(sampleData / "programs.txt")) {
        return root;
    }
    std::filesystem::create_directories(sampleData);
    std::vector<std::int16_t> values(400);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A sawtooth of period 40: i = 0 gives -16000, i = 39 gives 15200, and i = 40 starts over.
        values[i] = static_cast<std::int16_t>((i % 40) * 800 - 16000);
    }
    const auto low = waveImage(values);
    // The high sample keeps the first 200 values, half the length of the low one, so the two
    // samples differ in length.
    values.resize(values.size() / 2);
    const auto high = waveImage(values);
    writeFile(sampleData / "low.wav", low.data(), low.size());
    writeFile(sampleData / "high.wav", high.data(), high.size());
    const std::string samples = "low.wav,Low,48\nhigh.wav,High,72\n";
    const std::string programs =
        "Program\nP,1.0,2,Piano\nS,0,60,low.wav\nS,61,127,high.wav\nEnd\n"
        "Program\nP,0.5,12,Other\nS,0,127,high.wav\nEnd\n";
    writeFile(sampleData / "samples.txt", reinterpret_cast<const std::uint8_t*>(samples.data()),
              samples.size());
    writeFile(sampleData / "programs.txt", reinterpret_cast<const std::uint8_t*>(programs.data()),
              programs.size());

    // A concert set of two layers, each two stereo recordings, so that the
    // instrument plays its concert voices as it does by default.
    const std::filesystem::path concertData = root / "ConcertData";
    std::filesystem::create_directories(concertData);
    std::vector<std::int16_t> stereo(2 * 300);
    for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
        // Left is a sawtooth of period 30 in steps of 1000, right one of period 60 in steps of
        // 500, both from -15000, over 300 frames.
        stereo[2 * i] = static_cast<std::int16_t>((i % 30) * 1000 - 15000);
        stereo[2 * i + 1] = static_cast<std::int16_t>((i % 60) * 500 - 15000);
    }
    const auto recording = waveImage(stereo, 2);
    std::string index = "Concert,1\nL,0,40,soft\nL,1,100,loud\n";
    // Four files (low0, high0, low1, high1), all the same recording. Each index line gives the
    // file, the tuple's three numbers and the layer.
    for (const char* layer : {"0", "1"}) {
        for (const auto& [name, root, low, high] :
             {std::tuple{"low", 48, 0, 63}, std::tuple{"high", 72, 64, 127}}) {
            const std::string file = std::string(name) + layer + ".wav";
            writeFile(concertData / file, recording.data(), recording.size());
            index += "R," + file + "," + std::to_string(root) + "," + std::to_string(low) + "," +
                     std::to_string(high) + "," + layer + ",-3.0,300,2.5\n";
        }
    }
    writeFile(concertData / "concert.txt", reinterpret_cast<const std::uint8_t*>(index.data()),
              index.size());
    return root;
}

}  // namespace fuzzsupport
