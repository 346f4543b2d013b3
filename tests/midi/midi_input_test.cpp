/*
 * Tests the RtMidi-based input port against the ALSA sequencer. Without a sequencer, opening must
 * report noSequencer and give back no port. With one, a second RtMidi client finds the port by
 * name and sends it a system exclusive message and four channel messages, and the port's callback
 * must receive exactly the channel messages, in order. Each test skips itself when the machine's
 * sequencer does not fit its case.
 */
#include "app/platform/midi_input.h"

#include <RtMidi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/rtmidi_input.h"
#include "app/platform/rtmidi_output.h"

namespace {

TEST(RtMidiInput, WithoutASequencerNoPortOpens) {
    if (alsaSequencerAvailable()) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    std::unique_ptr<MidiInputPort> port;
    EXPECT_EQ(rtMidiInputSystem().open(
                  "KorvaneApp", [](const std::uint8_t*, std::size_t) {}, port),
              MidiInputOpenResult::noSequencer);
    EXPECT_EQ(port, nullptr);
}

TEST(RtMidiInput, PortReceivesFromAnotherSequencerClient) {
    if (!alsaSequencerAvailable()) {
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::uint8_t>> received;
    // A name of this process's own, so parallel runs and a running program
    // cannot be mistaken for the port under test.
    const std::string name = "korvane-input-test-" + std::to_string(getpid());
    std::unique_ptr<MidiInputPort> port;
    ASSERT_EQ(rtMidiInputSystem().open(
                  name,
                  [&](const std::uint8_t* bytes, std::size_t count) {
                      std::lock_guard lock(mutex);
                      received.emplace_back(bytes, bytes + count);
                      arrived.notify_all();
                  },
                  port),
              MidiInputOpenResult::opened);
    ASSERT_NE(port, nullptr);

    RtMidiOut sender(RtMidi::LINUX_ALSA, "korvane-input-test-sender");
    // index starts one past the last port, so the assertion below fails when no name matches; if
    // several ports match, the last one is kept.
    unsigned index = sender.getPortCount();
    for (unsigned i = 0; i < sender.getPortCount(); ++i) {
        if (sender.getPortName(i).find(name) != std::string::npos) {
            index = i;
        }
    }
    ASSERT_LT(index, sender.getPortCount()) << "the port is not in the sequencer's list";
    sender.openPort(index);
    const std::vector<std::vector<std::uint8_t>> sent = {
        {0x91, 60, 100}, {0xB1, 7, 90}, {0xE1, 0x00, 0x50}, {0x81, 60, 0}};
    const std::vector<std::uint8_t> exclusive = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    sender.sendMessage(&exclusive);  // left out by the port
    for (const auto& message : sent) {
        sender.sendMessage(&message);
    }
    {
        std::unique_lock lock(mutex);
        // The callback runs on another thread, so its results are read under the mutex. The
        // predicate wait gives up after five seconds even if fewer than four messages came, and
        // the comparison then shows what is missing.
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() >= 4; });
        EXPECT_EQ(received, sent);
    }
    sender.closePort();
    port->close();
}

}  // namespace
