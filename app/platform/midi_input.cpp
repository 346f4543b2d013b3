/*
 * The manual input system, whose caller stands in for the port's thread. open hands back a Port
 * that points at the system, and closing or destroying that Port clears the handler through
 * closePort. mutex_ guards the state, and deliveryMutex_ is held for a whole delivery so that a
 * close waits for it.
 */
#include "app/platform/midi_input.h"

class ManualMidiInputSystem::Port final : public MidiInputPort {
  public:
    explicit Port(ManualMidiInputSystem& system) : system_(&system) {}
    ~Port() override { close(); }
    void close() override {
        if (system_ != nullptr) {
            system_->closePort();
            system_ = nullptr;
        }
    }

  private:
    ManualMidiInputSystem* system_;
};

void ManualMidiInputSystem::setOpenResult(MidiInputOpenResult result) {
    std::lock_guard lock(mutex_);
    result_ = result;
}

bool ManualMidiInputSystem::deliver(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard delivery(deliveryMutex_);
    MidiInputHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            return false;
        }
        // Copied so the handler runs outside mutex_, leaving the observers free during a call.
        handler = handler_;
    }
    // Null or empty input skips the handler but still reports an open port.
    if (bytes != nullptr && count > 0) {
        handler(bytes, count);
    }
    return true;
}

bool ManualMidiInputSystem::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::string ManualMidiInputSystem::portName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

int ManualMidiInputSystem::openCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

MidiInputOpenResult ManualMidiInputSystem::open(const std::string& name, MidiInputHandler handler,
                                                std::unique_ptr<MidiInputPort>& port) {
    // A port already held is released before mutex_ is taken, because its close locks mutex_
    // itself.
    port.reset();
    std::lock_guard lock(mutex_);
    if (result_ != MidiInputOpenResult::opened) {
        return result_;
    }
    if (open_ || !handler) {
        return MidiInputOpenResult::failed;
    }
    open_ = true;
    handler_ = std::move(handler);
    name_ = name;
    ++openCount_;
    port = std::make_unique<Port>(*this);
    return MidiInputOpenResult::opened;
}

void ManualMidiInputSystem::closePort() {
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    open_ = false;
    handler_ = nullptr;
}
