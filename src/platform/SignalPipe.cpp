#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace quorvane {

namespace {

std::atomic<bool> raised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The pipe's write end while a SignalPipe lives, else -1.
std::atomic<int> writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
// Handlers running now, on any thread: the pipe is closed only once none is.
std::atomic<int> handlersRunning{0};

void WriteByte(int fd) {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by a write that fails.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void OnSignal(int) {
    const int savedErrno = errno;
    handlersRunning.fetch_add(1);
    raised.store(true);
    const int fd = writeFd.load();
    if (fd >= 0) {
        WriteByte(fd);
    }
    handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::vector<int> signals, bool restartCalls)
    : signals_(std::move(signals)), previous_(signals_.size()), installed_(signals_.size()) {
    raised.store(false);
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        writeFd.store(pipe_[1]);
    } else {
        pipe_[0] = pipe_[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restartCalls ? SA_RESTART : 0;
    for (size_t i = 0; i < signals_.size(); ++i) {
        installed_[i] = sigaction(signals_[i], &action, &previous_[i]) == 0;
    }
}

SignalPipe::~SignalPipe() {
    for (size_t i = 0; i < signals_.size(); ++i) {
        if (installed_[i]) {
            sigaction(signals_[i], &previous_[i], nullptr);
        }
    }
    writeFd.store(-1);
    // A handler that started before the dispositions came back may still be about to write.
    while (handlersRunning.load() != 0) {
        std::this_thread::yield();
    }
    for (int fd : pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void SignalPipe::Drain() {
    if (pipe_[0] < 0) {
        return;
    }
    char bytes[16];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
}

void SignalPipe::Wake() {
    if (pipe_[1] >= 0) {
        WriteByte(pipe_[1]);
    }
}

bool SignalPipe::Raised() {
    return raised.load();
}

}  // namespace quorvane
