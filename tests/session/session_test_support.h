// A host engine on a manually played device with the recording instrument in
// slot 0, started so that the test drives the passes itself: on the ring, or
// as the device's callback in the low-latency mode.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/session/engine_setup.h"
#include "tests/host/fake_instrument.h"
#include "tests/host/host_test_support.h"

struct SessionRig : ManualRig {
    MessageRecorder messages;

    explicit SessionRig(RenderDrive drive = RenderDrive::caller) {
        backend->setCallbackMode(drive == RenderDrive::device);
        EXPECT_EQ(LoadInstrument(*engine, fakePlugin("fake_instrument"), 0), 1);
        EXPECT_TRUE(engine->start(drive));
    }
    ~SessionRig() { engine->stop(); }

    FakeInstrumentState& fake() { return *fakeState(engine->plugin(0)->effect()); }

    // One callback of the low-latency mode: what the device plays next.
    std::vector<int16_t> callback(uint32_t frames) {
        std::vector<int16_t> out(frames, -1);
        EXPECT_TRUE(backend->callback(frames, out.data()));
        return out;
    }

    // The MIDI bytes the instrument has received after the device has played on
    // and a pass has rendered what is due by then.
    std::vector<std::vector<int>> receivedAfterPass() {
        play(441);
        engine->renderPass();
        std::vector<std::vector<int>> out;
        for (int32_t i = 0; i < fake().receivedCount; ++i) {
            const auto& e = fake().received[i];
            out.push_back({static_cast<unsigned char>(e.midiData[0]),
                           static_cast<unsigned char>(e.midiData[1]),
                           static_cast<unsigned char>(e.midiData[2])});
        }
        return out;
    }
};
