#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

// How a child process ended, with everything it wrote.
struct ProcessResult {
    int exitCode = -1;  // -1: ended by a signal, or killed at the time limit
    int signal = 0;     // the signal that ended it; 0 when it exited
    bool timedOut = false;
    std::string out;
    std::string err;
};

// One run of a program with standard input from /dev/null and both output streams captured
// through pipes, collected while it runs.
class ChildProcess {
public:
    // Changes to the test process's environment: a name with a value sets it, a name without
    // one removes it. QUORVANE_PORTS is set empty unless named, so that no child reaches a real
    // serial port by accident.
    using Env = std::map<std::string, std::optional<std::string>>;

    ChildProcess() = default;
    // Kills a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (a path) with args in workDir. terminal: when given, a terminal for
    // standard input and standard error (standard output stays captured), as a user at a
    // terminal has them. False when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args, const Env& env,
               const std::string& workDir, const std::string& terminal = {});

    // Collects output until the standard output holds text or timeoutMs has passed.
    bool WaitForOutput(const std::string& text, int timeoutMs);
    // The same for the standard error.
    bool WaitForError(const std::string& text, int timeoutMs);
    // Whether the child has not ended yet (it may still be ending).
    bool IsRunning() const;
    void Signal(int signal) const;
    pid_t Pid() const { return pid_; }

    // Collects the rest of the output and the exit status. A child still running timeoutMs
    // after its start is killed. during, when set, runs every few milliseconds meanwhile.
    ProcessResult Finish(int timeoutMs, const std::function<void()>& during = {});

private:
    // Collects output until text is in *collected or timeoutMs has passed.
    bool WaitFor(const std::string& text, const std::string* collected, int timeoutMs);
    // Reads what is there; false once both streams have ended.
    bool Pump(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::chrono::steady_clock::time_point started_;
    ProcessResult result_;
};

// Runs program to its end (see ChildProcess); a child that cannot be started or overstays
// timeoutMs fails the test.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ChildProcess::Env& env, const std::string& workDir, int timeoutMs);

}  // namespace quorvane::test
