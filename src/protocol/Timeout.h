#pragma once

namespace quorvane {

// Reply time-outs grow by doubling between attempts, and a worksheet can name any retry count
// and interval. Every doubled or scaled time-out saturates here: one hour, far beyond any real
// setting (the defaults give 100 to 800 ms), and small enough that the arithmetic never
// overflows an int.
inline constexpr int kTimeoutCapMs = 3600 * 1000;

// t doubled, saturated at kTimeoutCapMs; a negative t counts as 0.
int DoubledTimeout(int timeoutMs);
// t doubled `doublings` times (t x 2^doublings), saturated at kTimeoutCapMs.
int ScaledTimeout(int timeoutMs, int doublings);

}  // namespace quorvane
