// What every fuzz target shares: the input turned into a file that the real
// readers open by path, a scratch folder, and message handlers that keep the
// reports of the code under fuzz off the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/vst/aeffect.h"

namespace fuzzsupport {

// Replaces the file at `path` with `size` bytes of `data`.
void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// A folder of the process's own under /dev/shm (or the system's temporary
// folder), made on first use and removed at exit. Files there cost no disk
// writes, which keeps the readers' open/read path fast enough for millions of
// runs.
const std::filesystem::path& scratchDir();

// Routes the plug-in's and the application's message boxes into counters, so
// a report is a result and not terminal output. Idempotent.
void silenceMessages();
std::uint64_t pluginMessageCount();
std::uint64_t appMessageCount();

// A plug-in folder named `name` in the scratch folder, made on first use: its
// SampleData has two short samples of different lengths and two programs, so
// notes, program changes and treatments all have something to play, and its
// ConcertData a small set of two layers for an instrument that plays one.
// Thread: the fuzzer's.
std::filesystem::path smallPluginDir(const std::string& name);

// A 16-bit RIFF/WAVE image at 44100 Hz of `channels` interleaved channels.
std::vector<std::uint8_t> waveImage(const std::vector<std::int16_t>& values, int channels = 1);

// The host side of an instrument built straight into a fuzz target: it answers
// the version question and nothing else.
std::intptr_t minimalHostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);

}  // namespace fuzzsupport
