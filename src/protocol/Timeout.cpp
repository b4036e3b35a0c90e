/*
 * Doubles time-outs with saturation; the loop stops at 0 or at the cap, so a huge doubling count
 * costs few steps. For example, 100 ms doubled three times is 800 ms.
 */
#include "protocol/Timeout.h"

namespace quorvane {

int DoubledTimeout(int timeoutMs) {
    if (timeoutMs <= 0) {
        return 0;
    }
    // The test comes before the multiplication, so the product cannot overflow.
    if (timeoutMs >= kTimeoutCapMs / 2) {
        return kTimeoutCapMs;
    }
    return timeoutMs * 2;
}

int ScaledTimeout(int timeoutMs, int doublings) {
    int t = timeoutMs < 0 ? 0 : (timeoutMs > kTimeoutCapMs ? kTimeoutCapMs : timeoutMs);
    for (int i = 0; i < doublings && t > 0 && t < kTimeoutCapMs; ++i) {
        t = DoubledTimeout(t);
    }
    return t;
}

}  // namespace quorvane
