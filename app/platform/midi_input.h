// MIDI input: a system that opens a named input port, which keyboards and
// sequencer programs connect to, and an open port that hands every message it
// receives to a handler on the port's own thread. Implementations: the ALSA
// sequencer through RtMidi (rtmidi_input.h), and a manual system whose caller
// delivers the bytes, for tests and measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Receives bytes of the MIDI stream: usually one whole message per call, but a
// handler must accept a stream cut anywhere. Runs on the port's thread, one
// call at a time.
using MidiInputHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

class MidiInputPort {
  public:
    // Closes the port.
    virtual ~MidiInputPort() = default;
    // Ends delivery: once it returns, no handler call runs or will run, and
    // the port is gone from the system. A handler call that is running must be
    // able to finish; close waits for it. Thread: any but input.
    virtual void close() = 0;
};

enum class MidiInputOpenResult {
    opened,
    noSequencer,  // the machine has no MIDI system to open a port in
    failed,       // there is one, but the port did not open
};

class MidiInputSystem {
  public:
    virtual ~MidiInputSystem() = default;
    // Opens an input port called `name` that others can connect to; on success
    // `port` holds it and `handler` receives what arrives. Thread: any.
    virtual MidiInputOpenResult open(const std::string& name, MidiInputHandler handler,
                                     std::unique_ptr<MidiInputPort>& port) = 0;
};

// A system whose port receives what the caller of deliver() gives it, on the
// caller's thread. One port at a time.
class ManualMidiInputSystem final : public MidiInputSystem {
  public:
    // What later opens answer; opened by default. Thread: any.
    void setOpenResult(MidiInputOpenResult result);

    // Hands bytes to the open port's handler on the caller's thread, as the
    // port's thread would. False when no port is open. Thread: input (any
    // thread acting as the port's; a concurrent close waits for the delivery).
    bool deliver(const std::uint8_t* bytes, std::size_t count);

    // Observers. Thread: any.
    bool isOpen() const;
    std::string portName() const;  // of the last port opened
    int openCount() const;

    MidiInputOpenResult open(const std::string& name, MidiInputHandler handler,
                             std::unique_ptr<MidiInputPort>& port) override;

  private:
    class Port;
    friend class Port;
    void closePort();

    mutable std::mutex mutex_;
    // Held across a delivery, so closing waits for a running handler call as
    // a real port's thread join would.
    std::mutex deliveryMutex_;
    MidiInputOpenResult result_ = MidiInputOpenResult::opened;
    MidiInputHandler handler_;
    bool open_ = false;
    std::string name_;
    int openCount_ = 0;
};
