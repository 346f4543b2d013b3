// MIDI input through the ALSA sequencer with RtMidi: a virtual input port that
// keyboards and sequencer programs subscribe to (aconnect, a patchbay). Where
// the machine has no sequencer (alsaSequencerAvailable), nothing is opened.
//
// Only the ALSA API is ever used, as for output: RtMidi's JACK backend crashes
// when a port opens without a running JACK server.
#pragma once

#include "app/platform/midi_input.h"

// The process's RtMidi input system. Its ports deliver each message, as the
// sequencer decoded it, on RtMidi's input thread; exclusive, timing and active
// sensing messages are left out there already. Thread: any.
MidiInputSystem& rtMidiInputSystem();
