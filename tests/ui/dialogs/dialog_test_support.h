// Fixtures of the dialog tests: an offscreen QApplication, a host engine on a
// manually played device whose slot 0 holds a recording instrument, and the
// record of every parameter the instrument was given.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <tuple>
#include <vector>

#include "app/ui/resource_bitmaps.h"
#include "app/ui/ui_wait.h"
#include "tests/host/fake_instrument.h"
#include "tests/host/host_test_support.h"
#include "tests/ui/ui_test_application.h"

// (index, value, frames the instrument had rendered when it was set)
using ParameterCall = std::tuple<int, float, long long>;

inline std::vector<ParameterCall>& parameterCalls() {
    static std::vector<ParameterCall> calls;
    return calls;
}

inline void recordParameter(AEffect* effect, int32_t index, float value) {
    const FakeInstrumentState* state = fakeState(effect);
    parameterCalls().emplace_back(index, value, state != nullptr ? state->framesRendered : -1);
}

// Routes the instrument's parameters into parameterCalls().
inline void recordParametersOf(AEffect* effect) {
    parameterCalls().clear();
    effect->setParameter = &recordParameter;
}

// The MIDI events the fake received, as (status, data 1, data 2, frame applied).
inline std::vector<std::tuple<int, int, int, long long>> receivedEvents(
    const FakeInstrumentState& fake) {
    std::vector<std::tuple<int, int, int, long long>> out;
    for (int32_t i = 0; i < fake.receivedCount; ++i) {
        const VstMidiEvent& e = fake.received[i];
        out.emplace_back(static_cast<unsigned char>(e.midiData[0]),
                         static_cast<unsigned char>(e.midiData[1]),
                         static_cast<unsigned char>(e.midiData[2]), fake.appliedAt[i]);
    }
    return out;
}

// While alive, waits on the UI thread pass on the rig's virtual clock instead
// of real time: a pass and 441 frames per 10 ms.
class VirtualUiWait {
  public:
    explicit VirtualUiWait(ManualRig& rig) {
        previous_ =
            SetUiWaitFunction([&rig](int ms) { rig.run(static_cast<uint64_t>(ms) * 441 / 10); });
    }
    ~VirtualUiWait() { SetUiWaitFunction(std::move(previous_)); }

  private:
    UiWaitFunction previous_;
};

// Runs `action` on the next turn of the event loop: for answering a modal
// dialog that the code under test is about to open.
inline void whenIdle(std::function<void()> action, int delayMs = 0) {
    QTimer::singleShot(delayMs, std::move(action));
}
