#include "plugin/lv2/port_values.h"

#include <cmath>

#include "plugin/samples/sample_set.h"

namespace lv2ports {

// The program port reaches every program a set may define.
static_assert(kProgramMax == SampleSet::kProgramCount - 1);

float volumeGain(float db) {
    if (std::isnan(db)) {
        db = kVolumeDefaultDb;
    }
    if (db <= kVolumeMinDb) {
        return 0.0f;
    }
    if (db > kVolumeMaxDb) {
        db = kVolumeMaxDb;
    }
    return std::pow(10.0f, db / 20.0f);
}

}  // namespace lv2ports
