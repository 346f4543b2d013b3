// Channel messages: what each one does to the voices and the controls.
#pragma once

#include "plugin/engine/channel_controls.h"
#include "plugin/engine/voices.h"

// Applies one message (status, data 1, data 2). Only statuses 0x80..0xEF act;
// the channel is ignored, the data bytes are taken modulo 128. Note on and off,
// controllers 7, 11, 120, 123 and the RPN 0/0 (pitch-bend sensitivity, set by
// controllers 101, 100, 6 and 38 in any order) and pitch bend; with voices made
// with pedals also controllers 64, 66, 67 and 121. Program change and pressure
// are ignored. Thread: the render thread.
void applyMidiMessage(int status, int data1, int data2, Voices& voices, ChannelControls& controls,
                      RegisteredParameterState& registered);
