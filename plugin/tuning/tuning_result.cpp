/*
 * Formats a TuningError for display, joining file, line and message as far as each is known.
 */
#include "plugin/tuning/tuning_result.h"

namespace tuning {

std::string TuningError::text() const {
    std::string out = file;
    if (line > 0) {
        out += (out.empty() ? "line " : ", line ") + std::to_string(line);
    }
    return out.empty() ? message : out + ": " + message;
}

}  // namespace tuning
