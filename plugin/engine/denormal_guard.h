// Numbers too small for a normal float taken as zero while a guard lives.
//
// A resonator left to ring down on its own ends in such numbers (below about
// 1e-38), and many processors compute with them a hundred times slower than
// with any other: the strings would cost many times more in the quiet after a
// note than while it plays. Taken as zero they change the answer by less than
// that, far below anything heard. The processor's own mode comes back when the
// guard goes, so code outside it computes exactly as before.
//
// Thread: the one that made the guard, which it must not leave.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

class DenormalGuard {
  public:
    DenormalGuard() {
#if defined(__SSE2__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~DenormalGuard() {
#if defined(__SSE2__)
        _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
#if defined(__SSE2__)
    static constexpr unsigned kFlushToZero = 0x8000;       // results
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // operands
    unsigned saved_ = 0;
#endif
};
