/*
 * Parses the concert index text into layers, recordings and a per-layer key map, stopping at the
 * first faulty line. parseConcertIndex clears the output and runs an IndexParser over the text
 * line by line. The header must come first, then every layer line, then the recordings. Each
 * recording claims its key range in keyMap as it is read. After the last line, a coverage check
 * requires every layer to have a recording for every key. A failure is recorded once in the
 * problem, with the line number, and ends the parse.
 */
#include "plugin/concert/concert_index.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace concert {

// For example, {"a.wav", 12, "is missing"} gives "a.wav:12: is missing".
std::string ConcertProblem::text() const {
    std::string out = file;
    if (line > 0) {
        out += ":" + std::to_string(line);
    }
    return out + ": " + what;
}

namespace {

constexpr std::string_view kHeader = "Concert";
constexpr int kVersion = 1;

// Keeps empty fields, so "a,,b" gives "a", "", "b" and an empty line gives one empty field; the
// result is never empty, which lets parseLine read fields[0] without checking.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The whole field as a decimal integer within low..high; a sign, spaces or
// any other character around the digits make it no number, so that a damaged
// line is not read as a different valid one.
bool parseInt(std::string_view field, long low, long high, long& value) {
    const char* end = field.data() + field.size();
    // "12x" leaves rest short of end and fails; an empty field fails in from_chars itself.
    const auto [rest, error] = std::from_chars(field.data(), end, value);
    return error == std::errc() && rest == end && value >= low && value <= high;
}

bool parseReal(std::string_view field, double low, double high, double& value) {
    const char* end = field.data() + field.size();
    // In fixed format there is no exponent, so "1e3" stops at 'e' and fails. isfinite turns away
    // the inf and nan that from_chars can still read.
    const auto [rest, error] = std::from_chars(field.data(), end, value, std::chars_format::fixed);
    return error == std::errc() && rest == end && std::isfinite(value) && value >= low &&
           value <= high;
}

// A file of the set's own folder: a plain name of printable ASCII, no path.
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Space is refused as well. With a signed char, bytes 0x80 and up are negative and fail
        // the first test; with an unsigned char, they fail the second.
        if (c < 0x21 || c > 0x7E || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

bool isPrintable(std::string_view text) {
    for (const char c : text) {
        // Unlike a file name, a space is allowed here.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// Fills out_ line by line and, on the first fault, writes problem_ and stops. line_ counts every
// line of the text from 1, blank and '#' lines included.
class IndexParser {
  public:
    IndexParser(const std::string& fileName, ConcertIndex& out, ConcertProblem& problem)
        : fileName_(fileName), out_(out), problem_(problem) {}

    bool parse(std::string_view text) {
        // Checked before anything is scanned, so an oversized text costs no further work.
        if (text.size() > kMaxIndexBytes) {
            return fail("is larger than the " + std::to_string(kMaxIndexBytes) +
                        " bytes an index may have");
        }
        if (text.find('\0') != std::string_view::npos) {
            return fail("holds a NUL byte: not a text file");
        }
        std::size_t start = 0;
        // A last line without '\n' is still read, and a final '\n' adds no empty line, because
        // start then equals the size.
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            std::string_view line =
                text.substr(start, end == std::string_view::npos ? end : end - start);
            start = end == std::string_view::npos ? text.size() : end + 1;
            // Counted before blank and comment lines are skipped, so reported numbers match the
            // file's own lines.
            ++line_;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.empty() || line.front() == '#') {
                continue;
            }
            if (!parseLine(line)) {
                return false;
            }
        }
        // The faults found after the loop concern no single line, and a line of 0 leaves ":line"
        // out of text().
        line_ = 0;
        if (!sawHeader_) {
            return fail("is empty: no Concert line");
        }
        if (out_.layers.empty()) {
            return fail("names no layer");
        }
        return checkCoverage();
    }

  private:
    // Returns false so that a caller can write return fail(...).
    bool fail(std::string what) {
        problem_ = ConcertProblem{fileName_, line_, std::move(what)};
        return false;
    }

    bool parseLine(std::string_view line) {
        const std::vector<std::string_view> fields = splitFields(line);
        if (!sawHeader_) {
            long version = 0;
            if (fields.size() != 2 || fields[0] != kHeader) {
                return fail("is not a concert set index: it must begin with \"Concert,1\"");
            }
            // Any number is read first, so "Concert,2" is reported as a wrong version rather than
            // as a line that is not a header.
            if (!parseInt(fields[1], 0, 1000000, version) || version != kVersion) {
                return fail("has format version \"" + printable(fields[1]) +
                            "\"; this reader knows version 1");
            }
            sawHeader_ = true;
            return true;
        }
        if (fields[0] == "L") {
            return parseLayer(fields);
        }
        if (fields[0] == "R") {
            return parseRecording(fields);
        }
        return fail("unknown line \"" + printable(fields[0]) + "\" (expected L or R)");
    }

    bool parseLayer(const std::vector<std::string_view>& fields) {
        if (fields.size() != 4) {
            return fail("a layer line has 4 fields (L,layer,velocity,name), this one " +
                        std::to_string(fields.size()));
        }
        // A recording's layer is checked against the layers read so far, and keyMap is sized by
        // them, so layers may not follow recordings.
        if (!out_.recordings.empty()) {
            return fail("layer after the first recording: the layers come first");
        }
        long layer = 0;
        long velocity = 0;
        const auto count = static_cast<long>(out_.layers.size());
        // Layers must number 0, 1, 2, ... with no gap; the upper bound caps them at kMaxLayers.
        if (!parseInt(fields[1], 0, kMaxLayers - 1, layer) || layer != count) {
            return fail("layer \"" + printable(fields[1]) + "\" out of order: expected " +
                        std::to_string(count) + " (at most " + std::to_string(kMaxLayers) +
                        " layers)");
        }
        if (!parseInt(fields[2], 1, 127, velocity)) {
            return fail("velocity \"" + printable(fields[2]) + "\" is not a number 1..127");
        }
        // Velocities must rise strictly: 40 followed by 40 fails.
        if (!out_.layers.empty() && velocity <= out_.layers.back().velocity) {
            return fail("velocity " + std::to_string(velocity) +
                        " is not above the previous layer's " +
                        std::to_string(out_.layers.back().velocity));
        }
        if (fields[3].size() > kMaxNameLength || !isPrintable(fields[3])) {
            return fail("the layer's name is not printable text of at most " +
                        std::to_string(kMaxNameLength) + " characters");
        }
        out_.layers.push_back(ConcertLayer{static_cast<int>(velocity), std::string(fields[3])});
        return true;
    }

    bool parseRecording(const std::vector<std::string_view>& fields) {
        // The ninth field, the cents, may be left out and then counts as 0.
        if (fields.size() != 8 && fields.size() != 9) {
            return fail(
                "a recording line has 8 or 9 fields (R,file,root,low,high,layer,gain dB,frames"
                "[,cents]), this one " +
                std::to_string(fields.size()));
        }
        if (out_.layers.empty()) {
            return fail("recording before any layer line");
        }
        if (!isPlainFileName(fields[1])) {
            return fail("\"" + printable(fields[1]) +
                        "\" is not a plain file name in the set's folder");
        }
        long root = 0;
        long low = 0;
        long high = 0;
        long layer = 0;
        long frames = 0;
        double gainDb = 0.0;
        if (!parseInt(fields[2], 0, kKeyCount - 1, root)) {
            return fail("root key \"" + printable(fields[2]) + "\" is not a key 0..127");
        }
        if (!parseInt(fields[3], 0, kKeyCount - 1, low) ||
            !parseInt(fields[4], 0, kKeyCount - 1, high) || low > high) {
            return fail("keys \"" + printable(fields[3]) + "\"..\"" + printable(fields[4]) +
                        "\" are not a range of keys 0..127");
        }
        if (!parseInt(fields[5], 0, static_cast<long>(out_.layers.size()) - 1, layer)) {
            return fail("layer \"" + printable(fields[5]) + "\" is not one of the " +
                        std::to_string(out_.layers.size()) + " layers");
        }
        if (!parseReal(fields[6], kMinGainDb, kMaxGainDb, gainDb)) {
            return fail("gain \"" + printable(fields[6]) +
                        "\" is not a number of dB from -120 to 24");
        }
        if (!parseInt(fields[7], 1, kMaxFrames, frames)) {
            return fail("length \"" + printable(fields[7]) + "\" is not a number of frames 1.." +
                        std::to_string(kMaxFrames));
        }
        double cents = 0.0;
        if (fields.size() == 9 && !parseReal(fields[8], -kMaxCents, kMaxCents, cents)) {
            return fail("pitch \"" + printable(fields[8]) +
                        "\" is not a number of cents from -100 to 100");
        }
        // Happens only at the first recording, because every layer is known by then; each new row
        // starts as -1, meaning no recording.
        if (out_.keyMap.size() < out_.layers.size()) {
            std::array<std::int32_t, kKeyCount> none{};
            none.fill(-1);
            out_.keyMap.resize(out_.layers.size(), none);
        }
        // The index this recording gets once it is pushed below.
        const auto index = static_cast<std::int32_t>(out_.recordings.size());
        auto& keys = out_.keyMap[static_cast<std::size_t>(layer)];
        // A key already claimed in this layer fails and names the earlier file and its line; for
        // example, 60..64 after 64..70 fails at key 64.
        for (long key = low; key <= high; ++key) {
            const std::int32_t earlier = keys[static_cast<std::size_t>(key)];
            if (earlier >= 0) {
                return fail("key " + std::to_string(key) + " of layer " + std::to_string(layer) +
                            " is already played by " + out_.recordings[earlier].fileName +
                            " (line " + std::to_string(out_.recordings[earlier].line) + ")");
            }
            keys[static_cast<std::size_t>(key)] = index;
        }
        // line_ is kept so that later faults in the file itself can point back to its line in the
        // index.
        out_.recordings.push_back(
            ConcertRecording{std::string(fields[1]), static_cast<int>(root), static_cast<int>(low),
                             static_cast<int>(high), static_cast<int>(layer), gainDb,
                             static_cast<std::uint32_t>(frames), line_, cents});
        return true;
    }

    bool checkCoverage() {
        // Also sizes keyMap when no recording line was read, so that one layer with no R lines
        // fails with "layer 0 has no recording for key 0".
        out_.keyMap.resize(out_.layers.size(), [] {
            std::array<std::int32_t, kKeyCount> none{};
            none.fill(-1);
            return none;
        }());
        // Layers in order, keys in order: the lowest missing key of the first incomplete layer is
        // the one reported.
        for (std::size_t layer = 0; layer < out_.layers.size(); ++layer) {
            for (int key = 0; key < kKeyCount; ++key) {
                if (out_.keyMap[layer][static_cast<std::size_t>(key)] < 0) {
                    return fail("layer " + std::to_string(layer) + " has no recording for key " +
                                std::to_string(key));
                }
            }
        }
        return true;
    }

    // A field quoted in a report: cut short, anything unprintable as '?'.
    static std::string printable(std::string_view field) {
        std::string out(field.substr(0, 32));
        for (char& c : out) {
            if (c < 0x20 || c > 0x7E) {
                c = '?';
            }
        }
        // For example, a 40-character field gives its first 32 characters followed by "...".
        return field.size() > 32 ? out + "..." : out;
    }

    // A reference, so the caller's name must outlive the parser; parseConcertIndex keeps the
    // parser to one expression.
    const std::string& fileName_;
    ConcertIndex& out_;
    ConcertProblem& problem_;
    int line_ = 0;
    bool sawHeader_ = false;
};

}  // namespace

bool parseConcertIndex(std::string_view text, const std::string& fileName, ConcertIndex& out,
                       ConcertProblem& problem) {
    // Cleared first, so nothing from an earlier index remains; on false, out holds what was read
    // before the faulty line.
    out = ConcertIndex{};
    return IndexParser(fileName, out, problem).parse(text);
}

}  // namespace concert
