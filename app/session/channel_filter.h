// Which MIDI channels of a played file reach the instrument, and the player's
// event callback that applies that choice.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class CMusicEvent;
class CVstHostMain;

inline constexpr int kChannelCount = 16;

// One flag per channel 0..15, written by the UI and read by the player's timer
// thread. Thread: any, for every member.
class ChannelSwitches {
  public:
    ChannelSwitches();  // all 16 enabled
    // False outside 0..15.
    bool enabled(int channel) const;
    // Ignored outside 0..15.
    void set(int channel, bool on);
    // Flips the flag and returns the new one; 0 (and no change) outside 0..15.
    int toggle(int channel);

  private:
    std::array<std::atomic<std::int32_t>, kChannelCount> flags_;
};

// The player's event callback body. A null event is ignored. On an enabled
// channel: note on -> (0x90, note, velocity), note off -> (0x80, note, 0),
// control change -> (0xB0, subtype, value) with a value above 127 first set to
// 0 in the event, pitch bend -> (0xE0, low 7 bits, high 7 bits), program
// change -> nothing; these five statuses are then set to 0, which marks the
// event consumed so the player does not send it to the MIDI output. Everything
// else, events of disabled channels and channels outside 0..15 (meta,
// exclusive) are left as they are. Thread: timer, or playback for the events
// in front of the first note (the player's event callback).
void ForwardPlayerEvent(CMusicEvent* event, const ChannelSwitches& channels, CVstHostMain& host);
