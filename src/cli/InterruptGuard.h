#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/SignalPipe.h"

namespace quorvane {

// Catches Ctrl-C (SIGINT) for its lifetime, and the requests to stop that come from elsewhere
// (SIGTERM from a service manager or kill, SIGHUP from a closed terminal) alike: the signal
// only raises a flag, which the main thread looks at to cancel the running worker and wait for
// its end instead of dying under it in the middle of a write. So that the main thread looks at
// once, not at its next wake, each signal also calls the wake set with SetWake, on a thread of
// the guard's that waits on the signals' pipe. The earlier dispositions come back with the
// guard's end. One guard at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once one of the signals has arrived while a guard was installed (cleared by a new
    // guard).
    static bool Interrupted();
    // What each signal wakes from now on (an empty function: nothing). It runs on the guard's
    // thread, never inside the signal handler; once SetWake returns, an earlier wake no longer
    // runs.
    static void SetWake(std::function<void()> wake);

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

private:
    // The guard's thread: waits on the pipe and calls the wake for each signal, until the guard
    // ends.
    void Watch();

    // No SA_RESTART: a blocking read of the terminal returns, so a question can be declined.
    SignalPipe signals_{{std::begin(kSignals), std::end(kSignals)}, false};
    std::atomic<bool> ending_{false};
    std::thread watcher_;
};

}  // namespace quorvane
