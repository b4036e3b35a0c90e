/*
 * Suspends the calling thread for at least the given time.
 */
#include "platform/Sleep.h"

#include <chrono>
#include <thread>

namespace quorvane {

void SleepMs(int ms) {
    if (ms <= 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace quorvane
