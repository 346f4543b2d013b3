// What this processor offers beyond the x86-64 baseline, found once when the
// program or plug-in is loaded, so that code built for any x86-64 can choose a
// faster kernel at run time.
#pragma once

// Kernels written for AVX2 exist only where the compiler can build them for a
// chosen function (target attribute) on x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANE_CAN_BUILD_AVX2 1
#endif

namespace processor {

// Whether the processor runs AVX2 instructions; false where no AVX2 kernel can
// be built. Allocates and locks nothing. Thread: any.
bool hasAvx2();

}  // namespace processor
