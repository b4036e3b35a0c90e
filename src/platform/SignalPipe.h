#pragma once

#include <signal.h>

#include <vector>

namespace quorvane {

// Turns signals into bytes on a pipe, the one thing a handler may safely do, for a thread or an
// event loop that waits on ReadFd(). For its lifetime the signals given are caught (the earlier
// dispositions come back with its end) and each raises a flag and writes a byte; restartCalls
// says whether a system call a signal interrupts is restarted (SA_RESTART) or returns EINTR.
// Without a pipe (pipe2 failed) the flag still works. One at a time in a process.
class SignalPipe {
public:
    SignalPipe(std::vector<int> signals, bool restartCalls);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The end to wait on for reading; -1 without a pipe.
    int ReadFd() const { return pipe_[0]; }
    // Reads every byte waiting on the pipe, so that the next wait waits for the next signal.
    void Drain();
    // Writes a byte as a signal would, but raises no flag: wakes whoever waits on ReadFd().
    void Wake();

    // True once one of the signals has arrived since the newest SignalPipe was made.
    static bool Raised();

private:
    std::vector<int> signals_;
    std::vector<struct sigaction> previous_;
    std::vector<bool> installed_;
    int pipe_[2] = {-1, -1};
};

}  // namespace quorvane
