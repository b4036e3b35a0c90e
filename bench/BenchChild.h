#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvane::bench {

// A helper program of a benchmark (the device simulator, a responder) in a process of its own,
// so that it competes with the measured code for the machine as a real device's peer would not:
// only for the processor, never inside the measured process. Its standard output is a pipe that
// the benchmark reads for the line that says where the child listens.
class BenchChild {
public:
    BenchChild() = default;
    ~BenchChild();
    BenchChild(const BenchChild&) = delete;
    BenchChild& operator=(const BenchChild&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string* error);
    // The next line of its standard output, waiting at most timeoutMs; false at its end.
    bool ReadLine(std::string* line, int timeoutMs);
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
