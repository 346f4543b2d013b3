// Numbers below the normal range are taken as zero while a guard lives, and
// the processor computes as before once it is gone: the strings' guard must
// not change how anything else in the instrument computes.
#include <gtest/gtest.h>

#include "plugin/engine/denormal_guard.h"

namespace {

// 1e-30 × 1e-10 lies below the smallest normal float (about 1.2e-38).
float tinyProduct() {
    volatile float a = 1e-30f;
    volatile float b = 1e-10f;
    return a * b;
}

TEST(DenormalGuardTest, TakesTinyNumbersAsZeroOnlyWhileItLives) {
    const float before = tinyProduct();
    EXPECT_GT(before, 0.0f);
    {
        const DenormalGuard guard;
#if defined(__SSE2__)
        EXPECT_EQ(tinyProduct(), 0.0f);
        volatile float tiny = before;
        EXPECT_EQ(tiny * 1.0f, 0.0f) << "a tiny operand counts as zero";
#endif
        { const DenormalGuard nested; }
#if defined(__SSE2__)
        EXPECT_EQ(tinyProduct(), 0.0f) << "a nested guard restores its own caller's mode";
#endif
    }
    EXPECT_EQ(tinyProduct(), before);
}

}  // namespace
