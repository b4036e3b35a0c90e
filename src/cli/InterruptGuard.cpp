#include "cli/InterruptGuard.h"

#include <atomic>

namespace quorvane {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnInterrupt(int) {
    interrupted.store(true);
}

}  // namespace

InterruptGuard::InterruptGuard() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of the terminal returns, so a question can be declined.
    action.sa_flags = 0;
    for (size_t i = 0; i < kSignalCount; ++i) {
        installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
    }
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (installed_[i]) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
}

bool InterruptGuard::Interrupted() {
    return interrupted.load();
}

}  // namespace quorvane
