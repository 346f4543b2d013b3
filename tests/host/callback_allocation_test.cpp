// The low-latency callback allocates nothing with the system's own instrument:
// this program counts every allocation while a callback runs, across note
// bursts and treatments applied between the callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "tests/counting_allocator.h"

namespace {

TEST(CallbackAllocation, ACallbackAllocatesNothingWhilePlayingAndPreparing) {
    WaveDoneQueue owner;
    auto device = std::make_unique<ManualAudioBackend>();
    ManualAudioBackend& manual = *device;
    manual.setCallbackMode(true);
    CVstHostMain engine(&owner, -1, 32768, 4, 100, 10, std::move(device));
    ASSERT_EQ(engine.loadPlugin(0, KORVANE_PLUGIN_PATH), 1);
    engine.setPluginProgram(0, 0);
    engine.resumePlugin(0);
    ASSERT_TRUE(engine.start(RenderDrive::device));
    std::vector<int16_t> out(1024);

    long total = 0;
    for (int round = 0; round < 40; ++round) {
        const uint32_t frames = round % 3 == 0 ? 64U : round % 3 == 1 ? 128U : 1024U;
        // A treatment, as the preparation dialog applies it, between callbacks.
        engine.setPluginParameter(0, 2, static_cast<float>(1 + round % 4));
        engine.setPluginParameter(0, 3, static_cast<float>(40 + round));
        engine.setPluginParameter(0, 4, 2.0f);
        for (int note = 0; note < 16; ++note) {
            engine.sendMidiMessage(round % 2 == 0 ? 0x90 : 0x80, 40 + round + note, 100);
        }
        allocations = 0;
        counting = true;
        manual.callback(frames, out.data());
        counting = false;
        total += allocations.load();
    }
    engine.stop();
    engine.suspendPlugin(0);
    EXPECT_EQ(total, 0);
}

}  // namespace
