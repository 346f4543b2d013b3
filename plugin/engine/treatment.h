// A treatment as a value: a recording in, the treated recording out.
#pragma once

#include "plugin/engine/preparation_treatments.h"
#include "plugin/samples/wave_sample.h"

// `recording` rewritten by `method` at strength `range` (kNone: unchanged). It
// works on its own copy and touches nothing shared, so any thread but the render
// thread may run it (it allocates and may filter) while the recording it was
// copied from goes on playing; the caller decides when to swap the result in.
// Pass a recording the caller no longer needs with std::move to save the copy.
WaveSample treatedRecording(WaveSample recording, PreparationMethod method, float range);
