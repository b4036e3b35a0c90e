#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::bench {

// A helper program of a benchmark (the device simulator, a responder) in a process of its own,
// so that it competes with the measured code for the machine as a real device's peer would not:
// only for the processor, never inside the measured process. Its standard output is a pipe that
// the benchmark reads for the line that says where the child listens.
class BenchChild {
public:
    // How long a child may take to say where it listens, and a run of the measured program
    // may take before it is stopped and reported as such, so that a benchmark always ends.
    static constexpr int kStartMs = 10000;
    static constexpr int kRunLimitMs = 300000;

    BenchChild() = default;
    ~BenchChild();
    BenchChild(const BenchChild&) = delete;
    BenchChild& operator=(const BenchChild&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string* error);
    // Start, then the first line of its standard output (where a device or responder says it
    // listens), waiting at most timeoutMs for it.
    bool StartAndReadLine(const std::string& program, const std::vector<std::string>& args,
                          std::string* line, int timeoutMs, std::string* error);
    // The next line of its standard output, waiting at most timeoutMs; false at its end.
    bool ReadLine(std::string* line, int timeoutMs);
    // Every line of its output to its end (read, so that it never blocks on a full pipe), each
    // handed to onLine as it comes, for at most limitMs; true when it ended within that.
    bool ReadToEnd(int limitMs, const std::function<void(const std::string&)>& onLine);
    // Processor time (user + system) the child has used so far, from /proc; -1 if unknown.
    double CpuSeconds() const;
    // Whether it has not ended yet; once it has, Wait gives its exit status.
    bool IsRunning();
    // Its exit status once it ends within timeoutMs (-1 when it ended by a signal); after
    // that it is stopped as by Stop.
    int Wait(int timeoutMs);
    // SIGTERM, then SIGKILL if it is still there after a few seconds; its exit status (-1 when
    // it ended by a signal or was never started).
    int Stop();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string pending_;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace quorvane::bench
