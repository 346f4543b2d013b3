/*
 * Rebuilds the state a song has set up before a start tick, so that playback begun mid-song sounds
 * as it would from the beginning. ChaseToTick walks the track's deltas up to the start tick and
 * feeds each event passed over into a StateTable. The table keeps only the last program,
 * controller values and pitch bend of each channel, plus the last tempo and time signature. It
 * then replays them through the run's SendEvent, which also sets the run's tempo for the gaps that
 * follow.
 */
#include "app/midi/player_state_table.h"

#include "app/midi/error_catalogs.h"
#include "app/midi/general_routines.h"
#include "app/midi/midi_player_core.h"

namespace {

struct ChannelState {
    std::int32_t program = -1;  // -1: not set
    bool bendSet = false;
    std::int32_t bendLow = 0;
    std::int32_t bendHigh = 0;
    // Indexed by controller number; -1 marks a controller no event has set, so it is not sent.
    std::int32_t controllers[128];
    ChannelState() {
        for (std::int32_t& value : controllers) {
            value = -1;
        }
    }
};

struct StateTable {
    ChannelState channels[16];
    std::int32_t tempo = -1;  // microseconds per quarter note, -1 not set
    bool timeSignatureSet = false;
    std::int32_t timeSignature = 0;  // numerator * 256 + denominator

    // A later event overwrites an earlier one of its kind. Masking keeps indexes in range: channel
    // 255 lands on 15, controller 200 on 72.
    void take(const CMusicEvent& event) {
        int channel = event.channel & 0x0F;
        switch (event.status) {
            case kStatusControl:
                channels[channel].controllers[event.subtype & 0x7F] = event.value;
                break;
            case kStatusProgram:
                channels[channel].program = event.value;
                break;
            case kStatusPitchBend:
                channels[channel].bendSet = true;
                // The two bend bytes are kept in the same fields they arrive in, and send restores
                // them there.
                channels[channel].bendLow = event.note;
                channels[channel].bendHigh = event.value;
                break;
            case kStatusMeta:
                if (event.subtype == kMetaTempo) {
                    tempo = event.value;
                } else if (event.subtype == kMetaTimeSignature) {
                    timeSignatureSet = true;
                    timeSignature = event.value;
                }
                break;
            default:
                break;
        }
    }

    // Song-wide events go first. Then, channel by channel, come the program, the controllers in
    // ascending order and the bend.
    void send(PlayerCore& run) const {
        if (timeSignatureSet) {
            // A time signature that was set but is 0 is reported and not sent.
            if (timeSignature == 0) {
                ReportStateTableError(kStateTableBadTimeSignature);
            } else {
                CMusicEvent event(0);
                event.status = kStatusMeta;
                event.subtype = kMetaTimeSignature;
                event.value = timeSignature;
                std::uint8_t bytes[4];
                std::int32_t length = 0;
                MakeTimeSignatureBytes(timeSignature, bytes, length);
                event.SetData(bytes, length);
                run.SendEvent(event);
            }
        }
        // Tempo 0 is still sent; SendEvent then falls back to 60 beats per minute and reports it.
        if (tempo >= 0) {
            CMusicEvent event(0);
            event.status = kStatusMeta;
            event.subtype = kMetaTempo;
            event.value = tempo;
            run.SendEvent(event);
        }
        for (int channel = 0; channel < 16; ++channel) {
            const ChannelState& state = channels[channel];
            if (state.program >= 0) {
                CMusicEvent event(0);
                event.status = kStatusProgram;
                event.channel = channel;
                event.value = state.program;
                run.SendEvent(event);
            }
            for (int controller = 0; controller < 128; ++controller) {
                if (state.controllers[controller] >= 0) {
                    CMusicEvent event(0);
                    event.status = kStatusControl;
                    event.channel = channel;
                    event.subtype = controller;
                    event.value = state.controllers[controller];
                    run.SendEvent(event);
                }
            }
            if (state.bendSet) {
                CMusicEvent event(0);
                event.status = kStatusPitchBend;
                event.channel = channel;
                event.note = state.bendLow;
                event.value = state.bendHigh;
                run.SendEvent(event);
            }
        }
    }
};

}  // namespace

// Stops at the first event whose tick reaches startTick, so that event is played rather than
// chased. With deltas 0, 480, 480 and startTick 480, only event 0 is taken: eventIndex 1, returns
// 0. With startTick 0 nothing is taken or sent.
std::int32_t ChaseToTick(PlayerCore& run, const CMidiTrackData& track, std::int32_t startTick,
                         std::int32_t& eventIndex) {
    StateTable table;
    std::int64_t tick = 0;
    std::int32_t index = 0;
    for (; index < track.count; ++index) {
        const CMusicEvent* event = track.EventAt(index);
        if (event == nullptr || tick + event->delta >= startTick) {
            break;
        }
        tick += event->delta;
        table.take(*event);
    }
    // The state goes out before eventIndex is handed back, so it precedes the first played event.
    table.send(run);
    eventIndex = index;
    return static_cast<std::int32_t>(tick);
}

void ReportStateTableError(std::uint32_t code) {
    ReportCatalogError(CatalogModule::MDSS, code);
}
