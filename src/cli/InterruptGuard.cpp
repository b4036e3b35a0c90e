#include "cli/InterruptGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace quorvane {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
// The pipe's write end while a guard watches it, else -1.
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");
// Whether the guard is ending: its own byte on the pipe then stops the watcher.
std::atomic<bool> ending{false};
// Handlers running now, on any thread: the guard closes the pipe only once none is.
std::atomic<int> handlersRunning{0};

std::mutex wakeMutex;
std::function<void()> wakeFunction;  // under wakeMutex

void OnInterrupt(int) {
    const int savedErrno = errno;
    handlersRunning.fetch_add(1);
    interrupted.store(true);
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing is lost by a write that fails.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    interrupted.store(false);
    ending.store(false);
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        try {
            watcher_ = std::thread(&InterruptGuard::Watch, this);
            wakeFd.store(pipe_[1]);
        } catch (const std::system_error&) {
            // Without the thread the flag still works; the main thread sees it at its next wake.
            close(pipe_[0]);
            close(pipe_[1]);
            pipe_[0] = pipe_[1] = -1;
        }
    }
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
    wakeFd.store(-1);
    // A handler that started before the dispositions came back may still be about to write.
    while (handlersRunning.load() != 0) {
        std::this_thread::yield();
    }
    if (watcher_.joinable()) {
        ending.store(true);
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
        watcher_.join();
    }
    for (int fd : pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
    SetWake(nullptr);
}

bool InterruptGuard::Interrupted() {
    return interrupted.load();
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
    while (!ending.load()) {
        pollfd readable{pipe_[0], POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        char bytes[16];
        while (read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        if (ending.load()) {
            return;
        }
        std::lock_guard<std::mutex> lock(wakeMutex);
        if (wakeFunction) {
            wakeFunction();
        }
    }
}

}  // namespace quorvane
