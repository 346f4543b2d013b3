// The concert set's index as a damaged or hostile file may hold it. Whatever
// the text, the parser answers either a complete index, in which every layer
// gives every key a recording that exists and the layers' velocities rise, or
// a report of printable text naming the index; and a strike on a set never
// leads outside it. Every few inputs the text is loaded as a whole set from a
// folder with two short recordings, so the loader's file checks run too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "plugin/concert/concert_set.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkProblem(const concert::ConcertProblem& problem) {
    check(!problem.what.empty());
    for (const char c : problem.text()) {
        check(c >= 0x20 && c < 0x7F);
    }
}

void checkIndex(const concert::ConcertIndex& index) {
    check(!index.layers.empty());
    check(index.keyMap.size() == index.layers.size());
    for (std::size_t layer = 0; layer < index.layers.size(); ++layer) {
        check(index.layers[layer].velocity >= 1 && index.layers[layer].velocity <= 127);
        check(layer == 0 || index.layers[layer].velocity > index.layers[layer - 1].velocity);
        for (const std::int32_t recording : index.keyMap[layer]) {
            check(recording >= 0 && static_cast<std::size_t>(recording) < index.recordings.size());
            check(index.recordings[static_cast<std::size_t>(recording)].layer ==
                  static_cast<int>(layer));
        }
    }
}

// A folder with two 4-frame stereo recordings, a.wav and b.wav.
const std::string& setFolder() {
    static const std::string folder = [] {
        const auto path = fuzzsupport::scratchDir() / "concert";
        std::filesystem::create_directories(path);
        const std::uint8_t wave[] = {'R',  'I',  'F', 'F', 52,   0,    0, 0, 'W', 'A', 'V', 'E',
                                     'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   2,   0,
                                     0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4,   0,   16,  0,
                                     'd',  'a',  't', 'a', 16,   0,    0, 0, 1,   0,   2,   0,
                                     3,    0,    4,   0,   5,    0,    6, 0, 7,   0,   8,   0};
        fuzzsupport::writeFile(path / "a.wav", wave, sizeof wave);
        fuzzsupport::writeFile(path / "b.wav", wave, sizeof wave);
        return path.string();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    concert::ConcertIndex index;
    concert::ConcertProblem problem;
    if (concert::parseConcertIndex(text, concert::kIndexFileName, index, problem)) {
        checkIndex(index);
    } else {
        checkProblem(problem);
        check(problem.file == concert::kIndexFileName);
    }

    static unsigned inputs = 0;
    if (++inputs % 16 == 0) {
        fuzzsupport::writeFile(std::filesystem::path(setFolder()) / concert::kIndexFileName, data,
                               size);
        concert::ConcertSet set;
        concert::ConcertProblem loadProblem;
        if (concert::loadConcertSet(setFolder(), set, loadProblem)) {
            checkIndex(set.index());
            for (int velocity = 0; velocity <= 128; velocity += 16) {
                const concert::ConcertStrike strike = set.strike(velocity, velocity);
                check(strike.count >= 1 && strike.count <= 2);
                float sum = 0.0f;
                for (int i = 0; i < strike.count; ++i) {
                    check(strike.voices[i].audio->frames == strike.voices[i].recording->frames);
                    sum += strike.voices[i].weight;
                }
                check(sum > 0.999f && sum < 1.001f);
            }
        } else {
            checkProblem(loadProblem);
        }
    }
    return 0;
}
