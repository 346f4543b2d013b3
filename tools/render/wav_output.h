// Where the rendered WAV goes. The sound is written to a temporary file first:
// beside the target, renamed over it only when the render succeeded, so a
// failed or interrupted render leaves no half-written file; for standard
// output in the temporary directory, copied out at the end, because a WAV
// header holds the length, which is known only then.
#pragma once

#include <cstdint>
#include <string>

#include "app/platform/wav_file_writer.h"
#include "app/platform/wave_format.h"

class WavOutput {
  public:
    WavOutput() = default;
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;
    // Removes the temporary file if the output was not committed.
    ~WavOutput();

    // target "-" is standard output. Empty on success, else the message.
    // Thread: owner, for every member.
    std::string open(const std::string& target, const WaveFormat& format);
    bool append(const int16_t* samples, uint64_t frames);
    // Completes the file and puts it in place (or copies it to standard output).
    // Empty on success, else the message; the temporary file is gone either way.
    std::string commit();
    // Drops what was written.
    void discard();

  private:
    WavFileWriter writer_;
    std::string target_;
    std::string tempPath_;
    bool toStdout_ = false;
};
