/*
 * Reads the data chunk of a RIFF file as 16-bit samples and measures them. The measures are RMS
 * over a span, onsets that follow silence, an autocorrelation pitch, normalized correlation
 * between two recordings with a search over start offsets, and equal-tempered note frequency. The
 * functions keep no shared state; FindOnsets builds on Rms and AlignedSimilarity on Similarity.
 */
#include "tests/ui/program/wav_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

std::optional<std::vector<std::int16_t>> ReadMonoWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // Only the RIFF tag is checked; the format chunk is skipped, and the samples are copied as
    // native-order 16-bit values.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        return std::nullopt;
    }
    // Chunks begin after the 12-byte RIFF header; each one has a 4-byte tag and a 4-byte size.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t begin = at + 8;
            // A size that runs past the file is clipped to the bytes present, and an odd trailing
            // byte is dropped by the division.
            const std::size_t end = std::min<std::size_t>(bytes.size(), begin + size);
            std::vector<std::int16_t> samples((end - begin) / 2);
            std::memcpy(samples.data(), bytes.data() + begin, samples.size() * 2);
            return samples;
        }
        // Chunks of odd size carry one pad byte. A file with no data chunk gives nullopt.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

double Rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
    // The span is clipped to the samples; an empty span or one beyond the end gives 0.
    const std::size_t end = std::min(samples.size(), from + count);
    if (from >= end) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = from; i < end; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(end - from));
}

// Works in 64-sample windows and counts an onset only when a loud window follows at least
// quietFrames of quiet windows. With quietFrames 100, for example, two quiet windows (128 frames)
// are needed. Samples after the last full window are ignored.
std::vector<std::size_t> FindOnsets(const std::vector<std::int16_t>& samples, double threshold,
                                    std::size_t quietFrames) {
    constexpr std::size_t kWindow = 64;
    std::vector<std::size_t> onsets;
    // Starting as quiet lets a sound at frame 0 count as the first onset.
    std::size_t quiet = quietFrames;  // the recording starts in silence
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        if (Rms(samples, at, kWindow) > threshold) {
            if (quiet >= quietFrames) {
                // Back to the first frame of the window that crosses a tenth of
                // the threshold, so the onset is exact to the frame.
                std::size_t first = at;
                for (std::size_t i = at; i < at + kWindow; ++i) {
                    if (std::abs(samples[i]) > threshold / 10.0) {
                        first = i;
                        break;
                    }
                }
                onsets.push_back(first);
            }
            quiet = 0;
        } else {
            quiet += kWindow;
        }
    }
    return onsets;
}

double EstimatePitch(const std::vector<std::int16_t>& samples, std::size_t from,
                     std::size_t count) {
    const std::size_t end = std::min(samples.size(), from + count);
    // More than 2048 samples are required, or the result is 0.
    if (end <= from + 2048) {
        return 0.0;
    }
    const std::size_t n = end - from;
    // The lags span 2000 Hz down to 40 Hz; r stays 0 below minLag.
    const int minLag = kWavRate / 2000;
    const int maxLag = kWavRate / 40;
    std::vector<double> r(maxLag + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0.0, e1 = 0.0, e2 = 0.0;
        for (std::size_t i = from; i + lag < from + n; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i + lag];
            e1 += static_cast<double>(samples[i]) * samples[i];
            e2 += static_cast<double>(samples[i + lag]) * samples[i + lag];
        }
        r[lag] = (e1 > 0 && e2 > 0) ? sum / std::sqrt(e1 * e2) : 0.0;
    }
    // The first lag whose correlation comes close to the best one: the period,
    // not one of its multiples.
    const double best = *std::max_element(r.begin() + minLag, r.end());
    // The peak must be a local maximum, so maxLag itself is never chosen. If no lag qualifies, the
    // result is 0.
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // Parabolic interpolation around the peak.
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denom = a - 2 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            // Example: a = 0.8, b = 0.9, c = 0.85 at lag 100 give denom = -0.15 and shift = 0.5 ×
            // (-0.05) / (-0.15) ≈ 0.167, so the pitch is kWavRate / 100.167.
            return kWavRate / (lag + shift);
        }
    }
    return 0.0;
}

double Similarity(const std::vector<std::int16_t>& a, std::size_t aFrom,
                  const std::vector<std::int16_t>& b, std::size_t bFrom, std::size_t count) {
    double sum = 0.0, ea = 0.0, eb = 0.0;
    // A normalized correlation over the overlap, stopping at whichever vector ends first; it
    // returns 0 when either side is silent.
    for (std::size_t i = 0; i < count && aFrom + i < a.size() && bFrom + i < b.size(); ++i) {
        const double x = a[aFrom + i], y = b[bFrom + i];
        sum += x * y;
        ea += x * x;
        eb += y * y;
    }
    return (ea > 0 && eb > 0) ? sum / std::sqrt(ea * eb) : 0.0;
}

double AlignedSimilarity(const std::vector<std::int16_t>& a, std::size_t aFrom,
                         const std::vector<std::int16_t>& b, std::size_t bFrom, std::size_t count,
                         std::size_t maxShift) {
    double best = -1.0;
    // b's start is searched from bFrom - maxShift, clamped at 0, to bFrom + maxShift, and the best
    // score is kept. At least one offset is always tried, so the initial -1 is never returned.
    const std::size_t first = bFrom > maxShift ? bFrom - maxShift : 0;
    for (std::size_t at = first; at <= bFrom + maxShift; ++at) {
        best = std::max(best, Similarity(a, aFrom, b, at, count));
    }
    return best;
}

double NoteFrequency(int note) {
    // Note 69 is 440 Hz, and each semitone multiplies by 2^(1/12); note 60 gives about 261.63 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
