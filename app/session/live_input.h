// Live play: MIDI that arrives while the program runs (an input port, the
// computer keyboard) goes to the instrument in slot 0 as the playback command's
// messages do, with channel bits 0, and obeys the channel switches.
//
// Two mends over the plain path through sendMidiMessage:
// - A note that an input started always gets its note off, even when its
//   channel was switched off while the key was held; otherwise it would sound
//   until the instrument runs out of sample.
// - A burst larger than the engine's event store for one pass is held back and
//   delivered over the next passes instead of being lost with an error box per
//   message; a lost note off would also leave a note hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/platform/midi_input.h"

class ChannelSwitches;
class CVstHostMain;

// Where live messages go.
class LiveMidiSink {
  public:
    virtual ~LiveMidiSink() = default;
    // Queues one message for the instrument, or answers false when there is
    // no room before the next render pass (the caller tries again later).
    // Thread: any.
    virtual bool trySend(int status, int data1, int data2) = 0;
};

// The host engine as a sink. It keeps a few records of each pass's store free
// for the other senders (the file player, the other live input), so that its
// check and the send after it cannot overfill the store between them.
class EngineMidiSink final : public LiveMidiSink {
  public:
    static constexpr int32_t kHeadroom = 16;

    // The engine must outlive the sink. Thread: any.
    explicit EngineMidiSink(CVstHostMain& host) : host_(host) {}

    // While the engine is stopped nothing renders, so the message is dropped
    // (and counts as taken); without a plug-in the engine drops it itself.
    bool trySend(int status, int data1, int data2) override;

  private:
    CVstHostMain& host_;
};

// One source of live MIDI: parses its byte stream, filters it by the channel
// switches and delivers note on, note off, control change and pitch bend with
// channel bits 0. Everything else is ignored.
class LiveInput {
  public:
    // How long one message may wait for room in the engine before it is
    // dropped: a hundred passes, far beyond any burst the store works off.
    static constexpr std::chrono::milliseconds kRoomWait{1000};

    // Sink and switches must outlive the input. Thread: any.
    LiveInput(LiveMidiSink& sink, const ChannelSwitches& channels);
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    // Bytes of a MIDI stream, cut anywhere: running status is honoured,
    // real-time bytes (F8..FF) in the middle of a message are skipped,
    // exclusive messages are skipped whole, and a message broken off by a new
    // status byte is discarded. Waits while the engine has no room (at most
    // kRoomWait per message). Thread: input (one feeding thread at a time).
    void feed(const std::uint8_t* bytes, std::size_t count);
    // One complete channel message (status 0x80..0xEF), filtered as feed
    // would. Thread: input.
    void send(int status, int data1, int data2);
    // A note off for every note this input started and has not ended.
    // Thread: input.
    void releaseAll();

    // Ends every wait and drops whatever comes until resume(), so that the
    // input thread can be joined. Thread: any.
    void shutDown();
    // Thread: any, once input is joined or idle.
    void resume();

    // Observers. Thread: any.
    std::uint64_t droppedMessages() const { return dropped_.load(); }
    // Whether this input started `note` on `channel` and has not ended it.
    // Thread: input.
    bool isSounding(int channel, int note) const;

  private:
    void dispatch(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    bool deliver(int status, int data1, int data2);

    LiveMidiSink& sink_;
    const ChannelSwitches& channels_;

    // Parser state: the status in force (running status included; 0 = none),
    // how many data bytes it takes, what has arrived of them.
    std::uint8_t status_ = 0;
    int needed_ = 0;
    int have_ = 0;
    std::uint8_t data_[2] = {};
    bool inExclusive_ = false;

    bool started_[16][128] = {};

    std::atomic<bool> shutDown_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

// The program's MIDI input port: opens "KorvaneApp" in the sequencer and feeds
// what arrives (on the port's thread) through a LiveInput into the engine.
// Nothing on that thread touches a widget.
class LiveMidiInput {
  public:
    static constexpr const char* kPortName = "KorvaneApp";

    // The engine and switches must outlive the input; close() it before the
    // engine stops. The port is opened in the ALSA sequencer (rtmidi_input.h),
    // or in `system`; diagnostics receives the one line about a missing port.
    // Thread: UI.
    LiveMidiInput(CVstHostMain& host, const ChannelSwitches& channels);
    LiveMidiInput(CVstHostMain& host, const ChannelSwitches& channels, MidiInputSystem& system,
                  std::FILE* diagnostics);
    // Closes. Thread: UI.
    ~LiveMidiInput();
    LiveMidiInput(const LiveMidiInput&) = delete;
    LiveMidiInput& operator=(const LiveMidiInput&) = delete;

    // Opens the port. Without a sequencer, or when the port does not open,
    // writes one line to the diagnostics and returns false; the program goes
    // on without MIDI input. Thread: UI.
    bool open();
    // Closes the port (returns once no delivery runs any more), then ends the
    // notes still held through it. Thread: UI.
    void close();

    bool isOpen() const { return port_ != nullptr; }
    // Thread: any.
    std::uint64_t droppedMessages() const { return input_.droppedMessages(); }

  private:
    EngineMidiSink sink_;
    LiveInput input_;
    MidiInputSystem& system_;
    std::FILE* diagnostics_;
    std::unique_ptr<MidiInputPort> port_;
};
