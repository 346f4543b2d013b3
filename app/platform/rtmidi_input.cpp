/*
 * Opens a virtual ALSA sequencer input port through RtMidi and forwards each incoming message to a
 * handler. The system's open checks for a sequencer and a handler, then builds and opens a port,
 * handing only a fully opened one to the caller. The port is RtMidi's callback and error target:
 * errors only set a flag that open checks, and close ends the input thread before the RtMidi
 * object goes.
 */
#include "app/platform/rtmidi_input.h"

#include <RtMidi.h>
#include <string>
#include <vector>

#include "app/platform/rtmidi_output.h"

namespace {

constexpr const char* kClientName = "KorvaneApp";

// Errors become a flag instead of exceptions or lines on the terminal; the
// caller decides what to report.
void flagError(RtMidiError::Type type, const std::string& /*text*/, void* user) {
    // Warnings are ignored; any other type sets the bool at user, the port's error_.
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) {
        *static_cast<bool*>(user) = true;
    }
}

class RtMidiInputPort final : public MidiInputPort {
  public:
    explicit RtMidiInputPort(MidiInputHandler handler) : handler_(std::move(handler)) {}

    ~RtMidiInputPort() override { close(); }

    // The object must not move once the callback holds its address.
    bool open(const std::string& name) {
        try {
            in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
        } catch (const RtMidiError&) {
            return false;
        }
        in_->setErrorCallback(&flagError, &error_);
        in_->setCallback(&RtMidiInputPort::onMessage, this);
        // Drops system exclusive, timing and active sensing before they reach onMessage.
        in_->ignoreTypes(true, true, true);
        try {
            in_->openVirtualPort(name);
        } catch (const RtMidiError&) {
            error_ = true;
        }
        // Also catches errors RtMidi reported through flagError instead of throwing.
        if (error_) {
            close();
            return false;
        }
        return true;
    }

    void close() override {
        if (!in_) {
            return;
        }
        try {
            // Joins RtMidi's input thread: no callback runs after this.
            in_->closePort();
        } catch (const RtMidiError&) {
        }
        // The virtual port and the client go with the object.
        in_.reset();
    }

  private:
    static void onMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message,
                          void* user) {
        // The handler never gets an empty message.
        if (message == nullptr || message->empty()) {
            return;
        }
        static_cast<RtMidiInputPort*>(user)->handler_(message->data(), message->size());
    }

    MidiInputHandler handler_;
    std::unique_ptr<RtMidiIn> in_;
    bool error_ = false;
};

class RtMidiInputSystem final : public MidiInputSystem {
  public:
    MidiInputOpenResult open(const std::string& name, MidiInputHandler handler,
                             std::unique_ptr<MidiInputPort>& port) override {
        // Cleared first, so every failure leaves port empty.
        port.reset();
        if (!alsaSequencerAvailable()) {
            return MidiInputOpenResult::noSequencer;
        }
        if (!handler) {
            return MidiInputOpenResult::failed;
        }
        // On the heap before open, so the address RtMidi holds stays fixed when ownership moves to
        // port.
        auto opened = std::make_unique<RtMidiInputPort>(std::move(handler));
        if (!opened->open(name)) {
            return MidiInputOpenResult::failed;
        }
        port = std::move(opened);
        return MidiInputOpenResult::opened;
    }
};

}  // namespace

MidiInputSystem& rtMidiInputSystem() {
    // One system per process, made on first use.
    static RtMidiInputSystem system;
    return system;
}
