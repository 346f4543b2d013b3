// The names hosts show for the keys: "C4" for a plain key, "C4 bolt 3.0" for a
// prepared one, gathered into a MIDNAM document.
//
// run() publishes each key's treatment as one packed word (one atomic store,
// so a reader never sees a method with another treatment's strength); the
// document is built from those words on the host's thread. Building allocates:
// never from run(). All functions: thread any.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "plugin/engine/preparation_treatments.h"

namespace keynames {

constexpr int kKeyCount = 128;

// The treatment and its strength in tenths, in one word; kNone packs to 0.
std::uint32_t packTreatment(PreparationMethod method, float strength);

// "C4" (key 60), "C#4", "C-1" (key 0); with a treatment, "C4 bolt 3.0".
std::string keyName(int key, std::uint32_t packedTreatment);

// A MIDNAM document naming every key on all 16 channels, under `model`.
std::string midnamDocument(const std::string& model,
                           const std::array<std::uint32_t, kKeyCount>& packedTreatments);

}  // namespace keynames
