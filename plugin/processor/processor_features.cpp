#include "plugin/processor/processor_features.h"

namespace processor {
namespace {

bool detectAvx2() {
#if defined(KORVANE_CAN_BUILD_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Asked while the program or plug-in loads, before any render can ask.
const bool kHasAvx2 = detectAvx2();

}  // namespace

bool hasAvx2() {
    return kHasAvx2;
}

}  // namespace processor
