#pragma once

#include <atomic>
#include <string>

namespace quorvane {

// How an endpoint's Stop reaches its serving thread at once: a stop flag, and a pipe whose read
// end the thread polls beside its own descriptors, so that a stop does not wait out a poll
// slice.
class SimWakeup {
public:
    SimWakeup() = default;
    ~SimWakeup() { Close(); }
    SimWakeup(const SimWakeup&) = delete;
    SimWakeup& operator=(const SimWakeup&) = delete;

    // Makes the pipe (both ends non-blocking, closed on exec) and clears the stop flag; false,
    // with the reason in error, when the pipe cannot be made.
    bool Open(std::string* error);
    // Closes the pipe; harmless when closed.
    void Close();

    // The descriptor to poll for POLLIN; -1 when closed.
    int Fd() const { return read_; }
    // Sets the stop flag and wakes the thread; from any thread.
    void RequestStop();
    bool Stopping() const { return stopping_; }
    // Reads away the wake-ups that made Fd() readable.
    void Drain();

private:
    int read_ = -1;
    int write_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace quorvane
