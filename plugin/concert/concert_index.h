// The index of the concert sample set, concert.txt: which recording each key
// plays in each velocity layer, and what a player needs to play it. Plain
// values and a parser with no file access, so that the index can be checked
// (and fuzzed) apart from the audio.
//
// The format, one item per line, comma-separated, '#' lines and blank lines
// ignored, a CR before the line break allowed:
//   Concert,1                                    first: the format and its version
//   L,<layer>,<velocity>,<name>                  layers 0, 1, ... in order, softest first
//   R,<file>,<root>,<low>,<high>,<layer>,<gain dB>,<frames>[,<cents>]
// A recording is the WAV file <file> in the set's folder (a plain name), played
// at its pitch by key <root> and by keys <low>..<high> transposed; <gain dB>
// restores its level against the set's other recordings (the files are each
// scaled to full level); <frames> is its length; <cents> (0 when left out) is
// how far its note lies from the equal-tempered pitch of <root>, as measured:
// a piano is tuned stretched, and a player that wants each key at its own
// pitch corrects by it. Every layer gives every key 0..127 exactly one
// recording.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace concert {

constexpr int kKeyCount = 128;
constexpr int kMaxLayers = 8;
// Far beyond any index the generator writes; an index is read whole.
constexpr std::size_t kMaxIndexBytes = 1 << 20;
constexpr std::size_t kMaxNameLength = 64;
// Recordings of up to ten minutes at 44.1 kHz: a piano note rings for less than one.
constexpr std::uint32_t kMaxFrames = 44100u * 600u;
constexpr double kMinGainDb = -120.0;
constexpr double kMaxGainDb = 24.0;
// A recording further off than a semitone belongs to another key.
constexpr double kMaxCents = 100.0;

// What went wrong with a set: the file it concerns (as the index names it, or
// the index itself), the line of the index when a line is at fault (else 0),
// and what is wrong, in plain text.
struct ConcertProblem {
    std::string file;
    int line = 0;
    std::string what;

    // "file:line: what" (without ":line" when line is 0). Thread: any.
    std::string text() const;
};

struct ConcertLayer {
    int velocity = 0;  // 1..127, the velocity the layer was played at
    std::string name;
};

struct ConcertRecording {
    std::string fileName;
    int rootKey = 0;
    int lowKey = 0;
    int highKey = 0;
    int layer = 0;
    double gainDb = 0.0;
    std::uint32_t frames = 0;
    int line = 0;        // where the index lists it, for reports about its file
    double cents = 0.0;  // its pitch against its root key's equal-tempered one
};

struct ConcertIndex {
    std::vector<ConcertLayer> layers;
    std::vector<ConcertRecording> recordings;
    // keyMap[layer][key]: the index in recordings of what the key plays there.
    std::vector<std::array<std::int32_t, kKeyCount>> keyMap;
};

// Reads the text of an index named `fileName` (used in problems). Answers
// true and fills `out`, or false with `problem` naming the first faulty line.
// Thread: any but render (allocates).
bool parseConcertIndex(std::string_view text, const std::string& fileName, ConcertIndex& out,
                       ConcertProblem& problem);

}  // namespace concert
