/*
 * Keeps one atomic on/off flag per MIDI channel and applies them in ForwardPlayerEvent, which
 * passes the player's notes, controls and pitch bends to the host and marks them consumed.
 */
#include "app/session/channel_filter.h"

#include "app/host/vst_host_main.h"
#include "app/midi/music_event.h"

ChannelSwitches::ChannelSwitches() {
    for (auto& flag : flags_) {
        flag.store(1);
    }
}

bool ChannelSwitches::enabled(int channel) const {
    return channel >= 0 && channel < kChannelCount && flags_[channel].load() != 0;
}

void ChannelSwitches::set(int channel, bool on) {
    if (channel >= 0 && channel < kChannelCount) {
        flags_[channel].store(on ? 1 : 0);
    }
}

int ChannelSwitches::toggle(int channel) {
    if (channel < 0 || channel >= kChannelCount) {
        return 0;
    }
    // fetch_xor returns the old value; xor 1 again gives the new one: old 1 gives 0, returned as
    // 0.
    return (flags_[channel].fetch_xor(1) ^ 1) != 0 ? 1 : 0;
}

void ForwardPlayerEvent(CMusicEvent* event, const ChannelSwitches& channels, CVstHostMain& host) {
    // Channels outside 0..15 count as disabled, so channel-less events pass through untouched.
    if (event == nullptr || !channels.enabled(event->channel)) {
        return;
    }
    switch (event->status) {
        case kStatusNoteOn:
            host.sendMidiMessage(kStatusNoteOn, event->note, event->velocity);
            break;
        case kStatusNoteOff:
            host.sendMidiMessage(kStatusNoteOff, event->note, 0);
            break;
        case kStatusControl:
            // Values above 127 do not fit a MIDI data byte; they are zeroed in the event itself
            // before sending.
            if (event->value > 127) {
                event->value = 0;
            }
            host.sendMidiMessage(kStatusControl, event->subtype, event->value);
            break;
        case kStatusPitchBend:
            // The instrument bends its voices by it: left to the MIDI output,
            // a song's bends were never heard.
            host.sendMidiMessage(kStatusPitchBend, event->note, event->value);
            break;
        // Program changes are sent nowhere yet still marked consumed below.
        case kStatusProgram:
            break;
        // Other statuses return before the mark, so the player still handles them.
        default:
            return;
    }
    // Consumed: the player sends nothing more of it to the MIDI output.
    event->status = kStatusDeleted;
}
