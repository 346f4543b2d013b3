// Plays a phrase into a host on the running JACK server and records what the
// host plays back, as a musician at a keyboard would hear it: the tests judge
// a host's controls by their sound where the host cannot show its values.
//
//   jack_phrase_recorder PHRASE SECONDS OUT.wav [PORT_PATTERN]
//
// PHRASE is a text file of MIDI events, one a line: the frame from the start
// of the recording (decimal), then one to three bytes in hexadecimal
// ("0 90 45 64"); blank lines and lines from '#' on are skipped. The host's
// ports are found by type: the one MIDI input and the two audio outputs of
// the other clients that are not the server's own (physical) ports, or those
// whose names match PORT_PATTERN (a JACK port regular expression). The
// outputs are taken in the order the server lists them, which is the order
// the host registered them in: the first is the left channel. OUT.wav gets
// the two channels as 32-bit floats at the server's rate, and standard output
// the ports and the number of xruns. Every wait is bounded; exit status 0 when the
// recording is complete, 1 with the reason on standard error otherwise.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/wav_file_writer.h"
#include "app/platform/wave_format.h"

namespace {

constexpr double kLongestSeconds = 120.0;
// How long the host's ports may take to appear, and the server to run the
// recording beyond its length (a busy machine delays the dummy driver).
constexpr double kPortWaitSeconds = 10.0;
constexpr double kSlackSeconds = 15.0;

struct MidiEvent {
    std::int64_t frame = 0;
    std::size_t size = 0;
    unsigned char bytes[3] = {};
};

// Reads the phrase; on a bad line, the reason in `error`.
bool readPhrase(const char* path, std::vector<MidiEvent>& events, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read the phrase ") + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string frame;
        if (!(words >> frame)) {
            continue;
        }
        MidiEvent event;
        char* end = nullptr;
        event.frame = std::strtoll(frame.c_str(), &end, 10);
        bool good = *end == '\0' && event.frame >= 0;
        std::string byte;
        while (good && words >> byte) {
            const long value = std::strtol(byte.c_str(), &end, 16);
            good = *end == '\0' && value >= 0 && value <= 0xFF && event.size < 3;
            if (good) {
                event.bytes[event.size++] = static_cast<unsigned char>(value);
            }
        }
        if (!good || event.size == 0 || event.bytes[0] < 0x80) {
            error = std::string(path) + ":" + std::to_string(number) +
                    ": not a frame and one to three MIDI bytes starting with a status: " + line;
            return false;
        }
        events.push_back(event);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return true;
}

// What the process callback shares with the main thread. Everything it
// touches is allocated before the client is activated.
struct Session {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {};
    std::vector<MidiEvent> events;
    std::vector<float> recorded[2];
    std::int64_t length = 0;  // frames to record
    std::int64_t position = 0;
    std::size_t nextEvent = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> serverGone{false};
    std::atomic<int> xruns{0};
    std::atomic<int> lostEvents{0};
    std::atomic<std::int64_t> recordedFrames{0};
};

// Thread: JACK's process thread. Allocates nothing and never waits.
int process(jack_nframes_t frames, void* arg) {
    auto& s = *static_cast<Session*>(arg);
    void* midi = jack_port_get_buffer(s.midiOut, frames);
    jack_midi_clear_buffer(midi);
    if (!s.started.load() || s.finished.load()) {
        return 0;
    }
    const std::int64_t end = s.position + frames;
    while (s.nextEvent < s.events.size() && s.events[s.nextEvent].frame < end) {
        const MidiEvent& event = s.events[s.nextEvent++];
        const auto offset =
            static_cast<jack_nframes_t>(std::max<std::int64_t>(0, event.frame - s.position));
        if (jack_midi_event_write(midi, offset, event.bytes, event.size) != 0) {
            s.lostEvents.fetch_add(1);
        }
    }
    const std::int64_t take = std::min<std::int64_t>(frames, s.length - s.position);
    for (int c = 0; c < 2; ++c) {
        const auto* input = static_cast<const float*>(jack_port_get_buffer(s.in[c], frames));
        std::copy(input, input + take, s.recorded[c].begin() + s.position);
    }
    s.position += take;
    s.recordedFrames.store(s.position);
    if (s.position >= s.length) {
        s.finished.store(true);
    }
    return 0;
}

// Thread: JACK's.
int countXrun(void* arg) {
    static_cast<Session*>(arg)->xruns.fetch_add(1);
    return 0;
}

// Thread: JACK's.
void serverShutdown(void* arg) {
    static_cast<Session*>(arg)->serverGone.store(true);
}

// The other clients' ports of `type` and `direction`, not physical, matching
// `pattern` (empty: any).
std::vector<std::string> hostPorts(jack_client_t* client, const std::string& pattern,
                                   const char* type, unsigned long direction) {
    std::vector<std::string> found;
    const char** names =
        jack_get_ports(client, pattern.empty() ? nullptr : pattern.c_str(), type, direction);
    for (const char** name = names; name != nullptr && *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port != nullptr && !jack_port_is_mine(client, port) &&
            (jack_port_flags(port) & JackPortIsPhysical) == 0) {
            found.emplace_back(*name);
        }
    }
    jack_free(names);
    return found;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

bool writeWav(const char* path, const Session& s, jack_nframes_t rate) {
    WaveFormat format;
    format.formatTag = kWaveFormatFloat;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.blockAlign = 8;
    format.avgBytesPerSec = rate * format.blockAlign;
    format.bitsPerSample = 32;
    std::vector<float> frames(static_cast<std::size_t>(s.length) * 2);
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.length); ++i) {
        frames[2 * i] = s.recorded[0][i];
        frames[2 * i + 1] = s.recorded[1][i];
    }
    // The file holds little-endian floats, as this machine does.
    std::vector<unsigned char> bytes(frames.size() * sizeof(float));
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    WavFileWriter writer;
    return writer.open(path, format) &&
           writer.appendBytes(bytes.data(), static_cast<std::uint64_t>(s.length)) &&
           writer.finish();
}

bool waitFor(const std::atomic<bool>& flag, const Session& s, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!flag.load() && !s.serverGone.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag.load();
}

int run(int argc, char** argv, Session& s, jack_client_t*& client) {
    const auto fail = [](const std::string& message) {
        std::fprintf(stderr, "jack_phrase_recorder: %s\n", message.c_str());
        return 1;
    };
    if (argc != 4 && argc != 5) {
        return fail("usage: jack_phrase_recorder PHRASE SECONDS OUT.wav [PORT_PATTERN]");
    }
    std::string error;
    if (!readPhrase(argv[1], s.events, error)) {
        return fail(error);
    }
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (*end != '\0' || !(seconds > 0.0 && seconds <= kLongestSeconds)) {
        return fail(std::string("the length must be a number of seconds up to 120, not ") +
                    argv[2]);
    }
    const std::string pattern = argc == 5 ? argv[4] : "";

    jack_status_t status{};
    client = jack_client_open("korvane_phrase", JackNoStartServer, &status);
    if (client == nullptr) {
        return fail("cannot reach the JACK server (status " + std::to_string(status) + ")");
    }
    const jack_nframes_t rate = jack_get_sample_rate(client);
    s.length = static_cast<std::int64_t>(seconds * rate);
    for (std::vector<float>& channel : s.recorded) {
        channel.assign(static_cast<std::size_t>(s.length), 0.0f);
    }
    if (!s.events.empty() && s.events.back().frame >= s.length) {
        return fail("the phrase's last event, at frame " + std::to_string(s.events.back().frame) +
                    ", lies beyond the recording's " + std::to_string(s.length) + " frames");
    }
    s.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    s.in[0] = jack_port_register(client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    s.in[1] = jack_port_register(client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (s.midiOut == nullptr || s.in[0] == nullptr || s.in[1] == nullptr) {
        return fail("cannot register the recorder's ports");
    }
    jack_set_process_callback(client, process, &s);
    jack_set_xrun_callback(client, countXrun, &s);
    jack_on_shutdown(client, serverShutdown, &s);
    if (jack_activate(client) != 0) {
        return fail("cannot activate the recorder");
    }

    std::vector<std::string> midiIns, audioOuts;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kPortWaitSeconds);
    do {
        midiIns = hostPorts(client, pattern, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        audioOuts = hostPorts(client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (midiIns.size() == 1 && audioOuts.size() == 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    if (midiIns.size() != 1 || audioOuts.size() != 2) {
        return fail("wanted a host with one MIDI input and two audio outputs; found MIDI inputs: " +
                    listed(midiIns) + "; audio outputs: " + listed(audioOuts));
    }
    if (jack_connect(client, jack_port_name(s.midiOut), midiIns[0].c_str()) != 0 ||
        jack_connect(client, audioOuts[0].c_str(), jack_port_name(s.in[0])) != 0 ||
        jack_connect(client, audioOuts[1].c_str(), jack_port_name(s.in[1])) != 0) {
        return fail("cannot connect to " + midiIns[0] + ", " + listed(audioOuts));
    }
    s.started.store(true);
    if (!waitFor(s.finished, s, seconds + kSlackSeconds)) {
        return fail(s.serverGone.load()
                        ? "the JACK server shut down during the recording"
                        : "the server ran " + std::to_string(s.recordedFrames.load()) + " of " +
                              std::to_string(s.length) + " frames in " +
                              std::to_string(seconds + kSlackSeconds) + " s");
    }
    jack_deactivate(client);
    if (s.lostEvents.load() > 0) {
        return fail(std::to_string(s.lostEvents.load()) +
                    " events did not fit the MIDI buffer of their cycle");
    }
    if (!writeWav(argv[3], s, rate)) {
        return fail(std::string("cannot write ") + argv[3]);
    }
    std::printf("recorded %.2f s from %s and %s, playing %zu events into %s; %d xruns\n", seconds,
                audioOuts[0].c_str(), audioOuts[1].c_str(), s.events.size(), midiIns[0].c_str(),
                s.xruns.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Session session;
    jack_client_t* client = nullptr;
    const int status = run(argc, argv, session, client);
    if (client != nullptr) {
        jack_client_close(client);
    }
    return status;
}
