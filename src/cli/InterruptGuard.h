#pragma once

#include <signal.h>

#include <cstddef>

namespace quorvane {

// Catches Ctrl-C (SIGINT) for its lifetime, and the requests to stop that come from elsewhere
// (SIGTERM from a service manager or kill, SIGHUP from a closed terminal) alike: the signal
// only raises a flag, which the main thread polls to cancel the running worker and wait for its
// end instead of dying under it in the middle of a write. The earlier dispositions come back
// with the guard's end. One guard at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once one of the signals has arrived while a guard was installed (cleared by a new
    // guard).
    static bool Interrupted();

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

private:
    struct sigaction previous_[kSignalCount] {};
    bool installed_[kSignalCount]{};
};

}  // namespace quorvane
