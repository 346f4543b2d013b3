/*
 * Turns raw MIDI bytes into channel messages and delivers them to a LiveMidiSink; EngineMidiSink
 * forwards to the host engine. feed parses with status_, needed_, have_ and data_. dispatch
 * applies the channel switches and records started notes in started_. deliver retries trySend for
 * up to kRoomWait while the engine's store is full. LiveMidiInput binds this to a system port:
 * open resumes the input and subscribes feed. close ends the waits, closes the port, then resumes
 * and releases held notes.
 */
#include "app/session/live_input.h"

#include "app/host/vst_host_main.h"
#include "app/platform/rtmidi_input.h"
#include "app/session/channel_filter.h"

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControl = 0xB0;
constexpr std::uint8_t kPitchBend = 0xE0;

// Data bytes that follow a status byte; exclusive (F0) is handled apart.
int dataBytesOf(std::uint8_t status) {
    // Program change and channel pressure take one data byte, other channel messages two; system
    // bytes go to the second switch.
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 1;
        case 0xF0:
            break;
        default:
            return 2;
    }
    switch (status) {
        case 0xF1:  // time code quarter frame
        case 0xF3:  // song select
            return 1;
        case 0xF2:  // song position
            return 2;
        default:
            return 0;
    }
}

}  // namespace

bool EngineMidiSink::trySend(int status, int data1, int data2) {
    // A stopped engine renders nothing, so the message counts as taken rather than waited on.
    if (!host_.isRunning()) {
        return true;
    }
    const int32_t capacity = host_.eventCapacity();
    // Refuses once fewer than kHeadroom slots remain, e.g. capacity 256 with 240 queued; a
    // capacity of 0 or less means no limit is checked.
    if (capacity > 0 && host_.eventCount() >= capacity - kHeadroom) {
        return false;
    }
    host_.sendMidiMessage(status, data1, data2);
    return true;
}

LiveInput::LiveInput(LiveMidiSink& sink, const ChannelSwitches& channels)
    : sink_(sink), channels_(channels) {}

void LiveInput::feed(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 0xF8) {
            continue;  // real-time: may sit anywhere, even inside a message
        }
        if (b >= 0x80) {
            // Any status byte ends an exclusive or partial message. F0 opens exclusive, F7 only
            // closes it, and neither leaves a running status.
            inExclusive_ = b == 0xF0;
            status_ = (b == 0xF0 || b == 0xF7) ? 0 : b;
            needed_ = status_ == 0 ? 0 : dataBytesOf(b);
            have_ = 0;
            if (status_ >= 0xF0 && needed_ == 0) {
                status_ = 0;  // tune request and the like: complete, and of no use here
            }
            continue;
        }
        if (inExclusive_ || status_ == 0) {
            continue;  // exclusive data, or data without a status
        }
        // have_ stays below 2 before the store: needed_ is at most 2 and have_ resets on reaching
        // it.
        data_[have_++] = b;
        if (have_ < needed_) {
            continue;
        }
        have_ = 0;
        if (status_ >= 0xF0) {
            status_ = 0;  // system common messages set no running status
            continue;
        }
        // status_ is kept, so the next data bytes reuse it (running status); one-byte messages
        // pass 0 as data2.
        dispatch(status_, data_[0], needed_ > 1 ? data_[1] : 0);
    }
}

void LiveInput::send(int status, int data1, int data2) {
    // Only channel messages; data bytes are masked to 7 bits.
    if (status < 0x80 || status > 0xEF) {
        return;
    }
    dispatch(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1 & 0x7F),
             static_cast<std::uint8_t>(data2 & 0x7F));
}

void LiveInput::dispatch(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const int channel = status & 0x0F;
    const std::uint8_t kind = status & 0xF0;
    const bool enabled = channels_.enabled(channel);
    switch (kind) {
        case kNoteOn:
            if (data2 != 0) {
                if (enabled && deliver(kNoteOn, data1, data2)) {
                    // Marked only when actually delivered, so a dropped note on leaves nothing for
                    // releaseAll.
                    started_[channel][data1] = true;
                }
                return;
            }
            [[fallthrough]];  // velocity 0 ends the note
        case kNoteOff:
            // A started note's off passes even on a disabled channel. A note on with velocity 0
            // goes out as status 0x90 with velocity 0, not rewritten to 0x80. started_ clears only
            // on delivery, so a lost note off stays for releaseAll.
            if ((enabled || started_[channel][data1]) && deliver(kind, data1, data2)) {
                started_[channel][data1] = false;
            }
            return;
        case kControl:
        case kPitchBend:
            if (enabled) {
                deliver(kind, data1, data2);
            }
            return;
        default:
            return;  // key and channel pressure, program change
    }
}

bool LiveInput::deliver(int status, int data1, int data2) {
    // One deadline per message, kRoomWait in all, with polls every millisecond; shutDown_ ends the
    // wait at once.
    const auto deadline = std::chrono::steady_clock::now() + kRoomWait;
    while (!shutDown_.load()) {
        if (sink_.trySend(status, data1, data2)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        // The engine empties its store once per pass; polling at a tenth of the
        // period costs nothing and needs no signal from the render thread.
        std::unique_lock lock(waitMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return shutDown_.load(); });
    }
    // Reached on timeout or on shutdown; both count as dropped.
    dropped_.fetch_add(1);
    return false;
}

void LiveInput::releaseAll() {
    for (int channel = 0; channel < 16; ++channel) {
        for (int note = 0; note < 128; ++note) {
            // A note whose note off fails stays marked and is tried again by the next releaseAll.
            if (started_[channel][note] && deliver(kNoteOff, note, 0)) {
                started_[channel][note] = false;
            }
        }
    }
}

void LiveInput::shutDown() {
    {
        // Storing under waitMutex_ stops a waiter from testing the flag just before the store and
        // then sleeping through the notify.
        std::lock_guard lock(waitMutex_);
        shutDown_.store(true);
    }
    wake_.notify_all();
}

void LiveInput::resume() {
    shutDown_.store(false);
}

bool LiveInput::isSounding(int channel, int note) const {
    return channel >= 0 && channel < 16 && note >= 0 && note < 128 && started_[channel][note];
}

LiveMidiInput::LiveMidiInput(CVstHostMain& host, const ChannelSwitches& channels)
    : LiveMidiInput(host, channels, rtMidiInputSystem(), stderr) {}

LiveMidiInput::LiveMidiInput(CVstHostMain& host, const ChannelSwitches& channels,
                             MidiInputSystem& system, std::FILE* diagnostics)
    : sink_(host), input_(sink_, channels), system_(system), diagnostics_(diagnostics) {}

LiveMidiInput::~LiveMidiInput() {
    close();
}

bool LiveMidiInput::open() {
    if (port_) {
        return true;
    }
    // Clears the shutdown an earlier close left, before the port can start feeding.
    input_.resume();
    const MidiInputOpenResult result = system_.open(
        kPortName,
        [this](const std::uint8_t* bytes, std::size_t count) { input_.feed(bytes, count); }, port_);
    if (result == MidiInputOpenResult::opened && port_) {
        return true;
    }
    // Reset on any failure, so isOpen stays false.
    port_.reset();
    if (diagnostics_ != nullptr) {
        if (result == MidiInputOpenResult::noSequencer) {
            std::fprintf(diagnostics_,
                         "KorvaneApp: no ALSA sequencer (/dev/snd/seq), so no MIDI input port\n");
        } else {
            std::fprintf(diagnostics_, "KorvaneApp: the MIDI input port \"%s\" did not open\n",
                         kPortName);
        }
        std::fflush(diagnostics_);
    }
    return false;
}

void LiveMidiInput::close() {
    if (!port_) {
        return;
    }
    // A delivery waiting for room would hold up the port's thread, which the
    // close joins.
    input_.shutDown();
    // The port's thread is joined here, so after this no feed runs alongside releaseAll.
    port_->close();
    port_.reset();
    // Must precede releaseAll: while shut down, deliver would drop every note off at once.
    input_.resume();
    input_.releaseAll();
}
