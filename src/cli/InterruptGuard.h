#pragma once

#include <signal.h>

namespace quorvane {

// Catches Ctrl-C (SIGINT) for its lifetime: the signal only raises a flag, which the main thread
// polls to cancel the running worker and wait for its end instead of dying under it. The
// earlier disposition comes back with the guard's end. One guard at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once SIGINT has arrived while a guard was installed (cleared by a new guard).
    static bool Interrupted();

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace quorvane
