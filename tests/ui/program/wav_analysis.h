// Reading what the wav backend recorded, and the measures the end-to-end tests
// judge it by: where sounds start, how loud they are, their pitch, and how much
// two recordings are alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

inline constexpr int kWavRate = 44100;

// The samples of a 16-bit mono WAV file (the data chunk up to the file's end,
// so a recording cut off without its final sizes still reads).
std::optional<std::vector<std::int16_t>> ReadMonoWav(const std::filesystem::path& path);

// Frames where a sound starts: the level (RMS over 64 frames) rises above
// `threshold` after at least `quietFrames` below it.
std::vector<std::size_t> FindOnsets(const std::vector<std::int16_t>& samples, double threshold,
                                    std::size_t quietFrames = 4410);

double Rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count);

// Fundamental frequency of the stretch, by autocorrelation over 40..2000 Hz.
double EstimatePitch(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count);

// Normalised correlation of a[aFrom..] and b[bFrom..] over `count` frames,
// -1..1.
double Similarity(const std::vector<std::int16_t>& a, std::size_t aFrom,
                  const std::vector<std::int16_t>& b, std::size_t bFrom, std::size_t count);

// The best Similarity with b shifted by up to `maxShift` frames either way:
// onsets found by level are exact only to a few frames.
double AlignedSimilarity(const std::vector<std::int16_t>& a, std::size_t aFrom,
                         const std::vector<std::int16_t>& b, std::size_t bFrom, std::size_t count,
                         std::size_t maxShift = 256);

// The frequency of a MIDI note.
double NoteFrequency(int note);
