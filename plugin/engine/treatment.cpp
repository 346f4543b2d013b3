/*
 * Returns the recording, passed by value, after applyPreparationMethod has rewritten it.
 */
#include "plugin/engine/treatment.h"

WaveSample treatedRecording(WaveSample recording, PreparationMethod method, float range) {
    applyPreparationMethod(recording, method, range);
    return recording;
}
