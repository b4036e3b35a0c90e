#include "cli/InterruptGuard.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace quorvane {

namespace {

std::mutex wakeMutex;
std::function<void()> wakeFunction;  // under wakeMutex

}  // namespace

InterruptGuard::InterruptGuard() {
    if (signals_.ReadFd() < 0) {
        return;
    }
    try {
        watcher_ = std::thread(&InterruptGuard::Watch, this);
    } catch (const std::system_error&) {
        // Without the thread the flag still works; the main thread sees it at its next wake.
    }
}

InterruptGuard::~InterruptGuard() {
    if (watcher_.joinable()) {
        ending_.store(true);
        signals_.Wake();
        watcher_.join();
    }
    SetWake(nullptr);
}

bool InterruptGuard::Interrupted() {
    return SignalPipe::Raised();
}

void InterruptGuard::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(wakeMutex);
    wakeFunction = std::move(wake);
}

void InterruptGuard::Watch() {
    // The signals go to the other threads: this one only passes them on.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kSignals) {
        sigaddset(&blocked, signal);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    while (!ending_.load()) {
        pollfd readable{signals_.ReadFd(), POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        signals_.Drain();
        if (ending_.load()) {
            return;
        }
        std::lock_guard<std::mutex> lock(wakeMutex);
        if (wakeFunction) {
            wakeFunction();
        }
    }
}

}  // namespace quorvane
