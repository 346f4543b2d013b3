// A person plays a MIDI file through the prepared instrument from the program,
// chooses with the grid which channels are heard, closes the window while a
// file plays, and plays the instrument from the computer keyboard.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "tests/midi/player_fixture.h"
#include "tests/ui/program/program_fixture.h"

using namespace std::chrono_literals;

namespace {

// The channel is zero-based and is ORed into the status byte.
struct Note {
    int channel, note;
    double start, length;  // seconds
};

// A format-0 file at 120 beats a minute, 96 ticks a beat (192 ticks a second).
void writeSong(const std::filesystem::path& path, std::vector<Note> notes) {
    // An event at an absolute tick; ticks are turned into delta times only once the events are
    // sorted.
    struct Timed {
        std::uint32_t tick;
        std::uint8_t status, data1, data2;
    };
    std::vector<Timed> events;
    for (const Note& n : notes) {
        // At 192 ticks a second, a note at 1.0 s lasting 0.4 s goes on at tick 192 and off at
        // lround(268.8) = 269.
        const auto on = static_cast<std::uint32_t>(std::lround(n.start * 192));
        const auto off = static_cast<std::uint32_t>(std::lround((n.start + n.length) * 192));
        events.push_back({on, static_cast<std::uint8_t>(0x90 | n.channel),
                          static_cast<std::uint8_t>(n.note), 100});
        events.push_back({off, static_cast<std::uint8_t>(0x80 | n.channel),
                          static_cast<std::uint8_t>(n.note), 64});
    }
    // stable_sort keeps events that share a tick in the order they were pushed, each note's on
    // before its off.
    std::stable_sort(events.begin(), events.end(),
                     [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    TrackBytes track;
    // 500000 microseconds a beat is 120 beats a minute.
    track.tempo(0, 500000);
    std::uint32_t now = 0;
    for (const Timed& e : events) {
        // Each delta is the distance from the previous event, so it is never negative after the
        // sort.
        track.event(e.tick - now, {e.status, e.data1, e.data2});
        now = e.tick;
    }
    track.endOfTrack(0);
    const std::vector<std::uint8_t> file = formatZeroFile(96, track);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

// "" when the sound starting at `at` has the pitch of `note` (within 3 %).
std::string pitchProblem(const std::vector<std::int16_t>& heard, std::size_t at, int note) {
    // Measures over a fifth of a second, starting a twentieth of a second after the onset so that
    // the attack is skipped.
    const double pitch = EstimatePitch(heard, at + kWavRate / 20, kWavRate / 5);
    // The window is 3 % of the note's frequency: ±13.2 Hz for a 440 Hz note.
    if (std::abs(pitch - NoteFrequency(note)) <= NoteFrequency(note) * 0.03) {
        return "";
    }
    return "the sound at frame " + std::to_string(at) + " has " + std::to_string(pitch) +
           " Hz, not note " + std::to_string(note);
}

// The onset nearest to `frame` within `tolerance` frames.
std::optional<std::size_t> onsetNear(const std::vector<std::size_t>& onsets, std::size_t frame,
                                     std::size_t tolerance) {
    // Returns the first onset in list order within the tolerance.
    for (std::size_t onset : onsets) {
        // The smaller value is taken from the larger, so the unsigned difference cannot wrap.
        const std::size_t distance = onset > frame ? onset - frame : frame - onset;
        if (distance <= tolerance) {
            return onset;
        }
    }
    return std::nullopt;
}

}  // namespace

TEST_F(ProgramTest, PlaysAMidiFileAtItsTimesWithoutTheChannelSwitchedOff) {
    const auto song = folder_ / "song.mid";
    const std::string problems = recordAndJudge(
        [&] {
            // Channel 0 plays 60 and 67 at 0 s and 2 s; channel 1 plays 64 and 72 at 1 s and 3 s
            // and should stay silent once CH2 is switched off.
            writeSong(song,
                      {{0, 60, 0.0, 0.4}, {1, 64, 1.0, 0.4}, {0, 67, 2.0, 0.4}, {1, 72, 3.0, 0.4}});
            ASSERT_TRUE(startProgram());
            // Cell 1 is CH2.
            clickClient(ChannelCellPoint(1));
            // A pause so that the cell has been redrawn before the screenshot.
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(pixel(screenshot(), ChannelCellPoint(1)), (Rgb{200, 255, 200}))
                << "CH2 is off";
            EXPECT_EQ(pixel(screenshot(), ChannelCellPoint(0)), (Rgb{150, 255, 150}))
                << "CH1 is on";

            clickClient(kMidiButton);
            // Waits up to ten seconds for the open-file window by its title.
            const std::optional<std::string> open = x_.findWindow("開く", 10s);
            ASSERT_TRUE(open) << "the file dialog did not open";
            std::this_thread::sleep_for(300ms);
            x_.type(*open, song.string());
            x_.key(*open, "Return");
            std::this_thread::sleep_for(5s);  // the song lasts 3.4 s
            // Ends the program and waits up to five seconds for its exit status, which must be 0.
            const auto status = pressPower(5s);
            ASSERT_TRUE(status);
            EXPECT_EQ(*status, 0);
        },
        [&]() -> std::string {
            const std::vector<std::int16_t> heard = recording();
            // Onsets louder than 300 and at least a quarter second apart.
            const std::vector<std::size_t> onsets = FindOnsets(heard, 300.0, kWavRate / 4);
            if (onsets.empty()) {
                return "nothing was heard";
            }
            // The first note starts the song's time line; the file's times
            // follow from it (to within a render period).
            const std::size_t start = onsets.front();
            // The 67 from channel 0 must start two seconds after the first note, within a fortieth
            // of a second.
            const auto second = onsetNear(onsets, start + 2 * kWavRate, kWavRate / 40);
            if (!second) {
                std::string found;
                for (std::size_t onset : onsets) {
                    found += " " + std::to_string(static_cast<long long>(onset) -
                                                  static_cast<long long>(start));
                }
                return "no note two seconds after the first, as the file has (onsets, in frames "
                       "after the first:" +
                       found + ")";
            }
            for (const std::string& problem :
                 {pitchProblem(heard, start, 60), pitchProblem(heard, *second, 67)}) {
                if (!problem.empty()) {
                    return problem;
                }
            }
            // Where channel 2's notes would start, nothing new sounds.
            for (std::size_t at : {start + kWavRate, start + 3 * kWavRate}) {
                if (onsetNear(onsets, at, kWavRate / 10) ||
                    Rms(heard, at + 2205, 4410) > Rms(heard, start + 2205, 4410) / 5) {
                    return "channel 2, switched off, was heard at frame " + std::to_string(at);
                }
            }
            return "";
        });
    EXPECT_EQ(problems, "");
}

// A file that sets its bend and volume in front of its first note: that note
// sounds bent and soft; the same key later in the song, with both set back in
// between, sounds as written.
TEST_F(ProgramTest, BendAndVolumeInFrontOfTheFirstNoteHoldFromIt) {
    const auto song = folder_ / "setup.mid";
    TrackBytes track;
    // At 192 ticks a second: bend all the way up and volume 32 at tick 0 with the first note, off
    // at 154 (about 0.8 s); volume 127 and bend back at the centre (LSB 0, MSB 0x40) at tick 288;
    // the second note at tick 384 and off at 538, about 2.8 s.
    track
        .tempo(0, 500000)  // 192 ticks a second
        .event(0, {0xE0, 0x7F, 0x7F})
        .event(0, {0xB0, 7, 32})
        .event(0, {0x90, 60, 100})
        .event(154, {0x80, 60, 64})
        .event(134, {0xB0, 7, 127})  // 1.5 s
        .event(0, {0xE0, 0x00, 0x40})
        .event(96, {0x90, 60, 100})  // 2 s
        .event(154, {0x80, 60, 64})
        .endOfTrack(0);
    const std::vector<std::uint8_t> file = formatZeroFile(96, track);
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string problems = recordAndJudge(
        [&] {
            ASSERT_TRUE(startProgram());
            clickClient(kMidiButton);
            const std::optional<std::string> open = x_.findWindow("開く", 10s);
            ASSERT_TRUE(open) << "the file dialog did not open";
            std::this_thread::sleep_for(300ms);
            x_.type(*open, song.string());
            x_.key(*open, "Return");
            std::this_thread::sleep_for(4s);  // the song lasts 2.8 s
            const auto status = pressPower(5s);
            ASSERT_TRUE(status);
            EXPECT_EQ(*status, 0);
        },
        [&]() -> std::string {
            const std::vector<std::int16_t> heard = recording();
            const std::vector<std::size_t> onsets = FindOnsets(heard, 300.0, kWavRate / 4);
            if (onsets.empty()) {
                return "nothing was heard";
            }
            const std::size_t first = onsets.front();
            const auto second = onsetNear(onsets, first + 2 * kWavRate, kWavRate / 40);
            if (!second) {
                return "no note two seconds after the first";
            }
            // Bent up by the whole bend range, two semitones.
            for (const std::string& problem :
                 {pitchProblem(heard, first, 62), pitchProblem(heard, *second, 60)}) {
                if (!problem.empty()) {
                    return problem;
                }
            }
            // The first note must have 32/127 ≈ 0.252 of the second's level, within 0.03.
            const double share = Rms(heard, first + 2205, 4410) / Rms(heard, *second + 2205, 4410);
            if (std::abs(share - 32.0 / 127.0) > 0.03) {
                return "the first note has " + std::to_string(share) +
                       " of the second's level, not the 32/127 its volume sets";
            }
            return "";
        });
    EXPECT_EQ(problems, "");
}

TEST_F(ProgramTest, ClosingTheWindowWhileAFilePlaysEndsCleanly) {
    const auto song = folder_ / "long.mid";
    std::vector<Note> notes;
    // Forty notes half a second apart cycle through channels 0 to 2 and notes 48 to 71, so the
    // song still plays when the window closes.
    for (int i = 0; i < 40; ++i) {
        notes.push_back({i % 3, 48 + i % 24, i * 0.5, 0.3});
    }
    writeSong(song, notes);
    ASSERT_TRUE(startProgram());
    clickClient(kMidiButton);
    const std::optional<std::string> open = x_.findWindow("開く", 10s);
    ASSERT_TRUE(open);
    std::this_thread::sleep_for(300ms);
    x_.type(*open, song.string());
    x_.key(*open, "Return");
    std::this_thread::sleep_for(2s);
    // Escape reaches the window two seconds into a twenty-second song.
    x_.key(window_, "Escape");
    const auto status = x_.waitExit(program_, 10s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
    // The config must be readable after the program has exited.
    EXPECT_TRUE(readConfig());
    // At least two onsets a tenth of a second apart show that the file played before the close.
    EXPECT_GE(FindOnsets(recording(), 300.0, kWavRate / 10).size(), 2u) << "the file was heard";
}

TEST_F(ProgramTest, LetterKeysPlayTheInstrumentAtTheirPitches) {
    const struct {
        const char* key;
        int note;
    } played[] = {{"q", 60}, {"e", 64}, {"z", 48}};
    const std::string problems = recordAndJudge(
        [&] {
            ASSERT_TRUE(startProgram());
            for (const auto& p : played) {
                // Each key is held 600 ms and followed by 900 ms of rest, so keys start 1.5 s
                // apart.
                x_.keyDown(window_, p.key);
                std::this_thread::sleep_for(600ms);
                x_.keyUp(window_, p.key);
                std::this_thread::sleep_for(900ms);
            }
            const auto status = pressPower(5s);
            ASSERT_TRUE(status);
        },
        [&]() -> std::string {
            const std::vector<std::int16_t> heard = recording();
            const std::vector<std::size_t> onsets = FindOnsets(heard, 300.0, kWavRate / 4);
            if (onsets.empty()) {
                return "nothing was heard";
            }
            // One key every 1.5 s; the keys come through xdotool, so allow for
            // its own timing.
            std::size_t at = onsets.front();
            for (const auto& p : played) {
                // A quarter second of slack for each key's onset.
                const auto onset = onsetNear(onsets, at, kWavRate / 4);
                if (!onset) {
                    return std::string("no sound for key ") + p.key;
                }
                if (std::string problem = pitchProblem(heard, *onset, p.note); !problem.empty()) {
                    return problem;
                }
                // Released after 0.6 s: a little later the level has fallen.
                if (Rms(heard, *onset + kWavRate, 4410) >= Rms(heard, *onset + 4410, 4410) / 4) {
                    return std::string("key ") + p.key + " did not stop when released";
                }
                // The next key is expected 1.5 s after the onset actually found, so timing errors
                // do not add up from key to key.
                at = *onset + kWavRate * 3 / 2;
            }
            return "";
        });
    EXPECT_EQ(problems, "");
}
