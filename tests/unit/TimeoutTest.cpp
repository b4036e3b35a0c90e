#include "protocol/Timeout.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvane {
namespace {

// A worksheet's Retry Count and Retry Interval can hold any number: every doubling saturates at
// the cap instead of overflowing (which would wrap to a negative or tiny wait, or trap under
// UBSan).
TEST(TimeoutTest, DoublingSaturatesAtTheCapForAnySetting) {
    struct Case {
        int timeoutMs;
        int doublings;
        int scaled;
    };
    const Case cases[] = {
        {100, 0, 100},
        {100, 3, 800},
        {100, 15, 100 << 15},
        {100, 16, kTimeoutCapMs},  // 6 553 600 ms would pass the cap
        {5000, 30, kTimeoutCapMs},
        {5000, INT_MAX, kTimeoutCapMs},
        {INT_MAX, 0, kTimeoutCapMs},
        {INT_MAX, INT_MAX, kTimeoutCapMs},
        {kTimeoutCapMs / 2, 1, kTimeoutCapMs},
        {kTimeoutCapMs / 2 - 1, 1, kTimeoutCapMs - 2},
        {0, INT_MAX, 0},
        {-100, 3, 0},
        {INT_MIN, INT_MAX, 0},
        {100, -5, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaledTimeout(c.timeoutMs, c.doublings), c.scaled)
            << c.timeoutMs << " x 2^" << c.doublings;
    }
    EXPECT_EQ(DoubledTimeout(INT_MAX), kTimeoutCapMs);
    EXPECT_EQ(DoubledTimeout(kTimeoutCapMs), kTimeoutCapMs);
    EXPECT_EQ(DoubledTimeout(kTimeoutCapMs / 2 - 1), kTimeoutCapMs - 2);
    EXPECT_EQ(DoubledTimeout(-1), 0);
    // Doubling again and again never leaves the range.
    int t = 1;
    for (int i = 0; i < 100; ++i) {
        t = DoubledTimeout(t);
        ASSERT_GT(t, 0);
        ASSERT_LE(t, kTimeoutCapMs);
    }
    EXPECT_EQ(t, kTimeoutCapMs);
}

}  // namespace
}  // namespace quorvane
