// Channel messages: note on and off, the controllers the instrument knows and
// pitch bend.
#include "plugin/engine/midi_intake.h"

namespace {

constexpr int kControllerDataEntryMsb = 6;
constexpr int kControllerVolume = 7;
constexpr int kControllerExpression = 11;
constexpr int kControllerDataEntryLsb = 38;
constexpr int kControllerSustain = 64;
constexpr int kControllerSostenuto = 66;
constexpr int kControllerSoft = 67;
constexpr int kControllerRpnLsb = 100;
constexpr int kControllerRpnMsb = 101;
constexpr int kControllerAllSoundOff = 120;
constexpr int kControllerResetAll = 121;
constexpr int kControllerAllNotesOff = 123;
constexpr int kPedalDown = 64;  // a pedal controller at this value or more is down

}  // namespace

void applyMidiMessage(int status, int data1, int data2, Voices& voices, ChannelControls& controls,
                      RegisteredParameterState& registered) {
    status &= 0xFF;
    if (status < 0x80 || status > 0xEF) {
        return;  // system messages, and data bytes in the status position
    }
    // The channel is ignored: the instrument plays on all 16 alike.
    data1 &= 0x7F;
    data2 &= 0x7F;
    switch (status & 0xF0) {
        case 0x80:
            voices.noteOff(data1);
            break;
        case 0x90:
            if (data2 == 0) {
                voices.noteOff(data1);
            } else {
                voices.noteOn(data1, data2);
            }
            break;
        case 0xB0: {
            switch (data1) {
                case kControllerVolume:
                    controls.volume = static_cast<float>(data2 * (1.0 / 127.0));
                    break;
                case kControllerExpression:
                    controls.expression = static_cast<float>(data2 * (1.0 / 127.0));
                    break;
                case kControllerRpnMsb:
                    registered.rpnMsb = data2;
                    break;
                case kControllerRpnLsb:
                    registered.rpnLsb = data2;
                    break;
                case kControllerDataEntryMsb:
                    registered.dataEntryMsb = data2;
                    break;
                case kControllerDataEntryLsb:
                    registered.dataEntryLsb = 0;
                    break;
                // The pedals and 121 act only when the voices were made with
                // pedals; 120 and 123 then differ too (see Voices).
                case kControllerSustain:
                    voices.setSustainPedal(data2);
                    break;
                case kControllerSostenuto:
                    voices.setSostenuto(data2 >= kPedalDown);
                    break;
                case kControllerSoft:
                    voices.setSoft(data2 >= kPedalDown);
                    break;
                case kControllerResetAll:
                    voices.liftPedals();
                    break;
                case kControllerAllSoundOff:
                    voices.allSoundOff();
                    break;
                case kControllerAllNotesOff:
                    voices.allNotesOff();
                    break;
                default:
                    break;
            }
            // Pitch-bend sensitivity: registered parameter 0/0 with both data entry
            // bytes seen, in any order; the last of the four messages sets it.
            if (registered.rpnMsb == 0 && registered.rpnLsb == 0 && registered.dataEntryMsb >= 0 &&
                registered.dataEntryLsb >= 0) {
                controls.pitchBendRange = registered.dataEntryMsb.load();
                registered.rpnMsb = -1;
                registered.rpnLsb = -1;
                registered.dataEntryMsb = -1;
                registered.dataEntryLsb = -1;
            }
            break;
        }
        case 0xE0:
            controls.pitchBend = (data2 * 128 + data1) - 8192;
            break;
        default:
            // Key pressure, channel pressure, and program change: programs change
            // only through effSetProgram.
            break;
    }
}
