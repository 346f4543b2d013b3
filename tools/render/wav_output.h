// Where the rendered WAV goes. The sound is written to a temporary file first:
// beside the target, renamed over it only when the render succeeded, so a
// failed or interrupted render leaves no half-written file; for standard
// output in the temporary directory, copied out at the end, because a WAV
// header holds the length, which is known only then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/wav_file_writer.h"
#include "app/platform/wave_format.h"

class WavOutput {
  public:
    WavOutput() = default;
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;
    // Removes the temporary file if the output was not committed.
    ~WavOutput();

    // target "-" is standard output. The file is written in `format`: 16-bit
    // PCM, 24-bit PCM or 32-bit float. Empty on success, else the message.
    // Thread: owner, for every member.
    std::string open(const std::string& target, const WaveFormat& format);
    // Frames as the engine's ring holds them (renderFormat(format)), in 16-bit words.
    bool append(const int16_t* words, uint64_t frames);

    // The ring format that gives `file`: the same, but 32-bit float for 24-bit
    // files, whose samples are rounded from the floats as they are written.
    // Thread: any.
    static WaveFormat renderFormat(const WaveFormat& file);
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
    WaveFormat format_{};
    std::vector<unsigned char> bytes_;  // one call's frames converted for the file
};
