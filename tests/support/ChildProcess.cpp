/*
 * Runs a program as a child with its output captured through two pipes, which the parent drains
 * while it waits. Start forks and records the pid, the read ends and the start time; WaitFor and
 * Finish then both call Pump, which appends whatever has arrived to result_. A descriptor of -1
 * means that stream has ended, and both at -1 end the pumping. Call Start first and Finish last,
 * because Finish reaps the child and returns the collected result. RunProcess wraps that sequence
 * and turns failures to start and overruns into test failures.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for output lasts while a during callback is set, and otherwise.
constexpr int kDuringSliceMs = 5;
// The slice bounds one poll, so it also sets the longest gap between two calls of during while the
// child is silent.
constexpr int kQuietSliceMs = 100;

// Resetting the descriptor to -1 makes a second close harmless and marks the stream as ended for
// Pump.
void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

void ReadInto(const pollfd& ready, int* fd, std::string* text) {
    // After a poll that timed out revents is still 0, so the blocking read below is never reached
    // without something to report. POLLHUP is let through because a pipe whose writer has gone may
    // still hold unread bytes.
    if (*fd < 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    char chunk[4096];
    // One chunk at most is taken per call; a 10000-byte burst needs at least three rounds of Pump.
    const ssize_t n = read(*fd, chunk, sizeof chunk);
    if (n > 0) {
        text->append(chunk, static_cast<size_t>(n));
    } else {
        CloseFd(fd);
    }
}

// The test process's environment with env's changes, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const ChildProcess::Env& env) {
    ChildProcess::Env changes = env;
    // emplace does nothing when the name is already a key, so a caller's own entry wins, even one
    // without a value that asks for removal.
    changes.emplace("QUORVANE_PORTS", "");
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited entries that env names are dropped here whether they are to be set or removed,
        // so no name appears twice once the new values are added. The name ends at the first '=',
        // so "A=b=c" is matched as "A".
        if (changes.count(entry.substr(0, entry.find('='))) == 0) {
            entries.push_back(entry);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

// The pointers refer into strings, which must outlive the result and stay unchanged until exec has
// used them.
std::vector<char*> NullEnded(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
    // Finish leaves both descriptors at -1, which keeps this from signalling a pid that was
    // already reaped and may belong to another process by now.
    if (pid_ > 0 && (outFd_ >= 0 || errFd_ >= 0)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseFd(&outFd_);
    CloseFd(&errFd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Env& env, const std::string& workDir, const std::string& terminal) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC closes the original pipe ends at exec; the copies dup2 makes on 1 and 2 do not
    // inherit the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    // The argument and environment arrays are built before the fork because building them
    // allocates memory, which the child must not do.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = ChildEnvironment(env);
    std::vector<char*> argv = NullEnded(argStrings);
    std::vector<char*> envp = NullEnded(envStrings);

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = terminal.empty() ? open("/dev/null", O_RDONLY)
                                        : open(terminal.c_str(), O_RDWR | O_NOCTTY);
        // With a terminal nothing in the child keeps the error pipe after exec, so that stream
        // ends at once and result_.err stays empty.
        const int err = terminal.empty() ? errPipe[1] : in;
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workDir.c_str()) != 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        // A failed setup or exec is not reported by Start, which has already returned true in the
        // parent; it shows up as exit code 127.
        _exit(127);
    }
    // The parent must give up its write ends, or the reads would never see end of file after the
    // child has gone.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid_ < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return false;
    }
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    started_ = Clock::now();
    return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    return WaitFor(text, &result_.out, timeoutMs);
}

bool ChildProcess::WaitForError(const std::string& text, int timeoutMs) {
    return WaitFor(text, &result_.err, timeoutMs);
}

bool ChildProcess::IsRunning() const {
    if (pid_ <= 0) {
        return false;
    }
    // Looks without reaping, so that Finish still collects the exit status.
    siginfo_t info{};
    // With WNOHANG waitid succeeds even when nothing has ended, and si_pid then stays 0; that is
    // what tells a running child from an ended one.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// collected points into result_, which Pump extends, so each round searches everything received so
// far. Text that arrived before the call counts, and text split over two reads is still found.
bool ChildProcess::WaitFor(const std::string& text, const std::string* collected, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (collected->find(text) == std::string::npos && Clock::now() < deadline) {
        if (!Pump(50)) {
            break;
        }
    }
    return collected->find(text) != std::string::npos;
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

ProcessResult ChildProcess::Finish(int timeoutMs, const std::function<void()>& during) {
    // The limit counts from Start: after 2000 ms spent in WaitForOutput, a timeoutMs of 5000
    // leaves 3000 ms here.
    const Clock::time_point deadline = started_ + std::chrono::milliseconds(timeoutMs);
    const int slice = during ? kDuringSliceMs : kQuietSliceMs;
    while (Clock::now() < deadline && Pump(slice)) {
        if (during) {
            during();
        }
    }
    // A stream that is still open means the loop stopped at the deadline and not at the end of the
    // output.
    if (outFd_ >= 0 || errFd_ >= 0) {
        result_.timedOut = true;
        kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    result_.exitCode = WIFEXITED(status) && !result_.timedOut ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    CloseFd(&outFd_);
    CloseFd(&errFd_);
    return result_;
}

bool ChildProcess::Pump(int timeoutMs) {
    if (outFd_ < 0 && errFd_ < 0) {
        return false;
    }
    // poll ignores negative descriptors, so a stream that has ended needs no special case.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    ReadInto(fds[0], &outFd_, &result_.out);
    ReadInto(fds[1], &errFd_, &result_.err);
    return outFd_ >= 0 || errFd_ >= 0;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ChildProcess::Env& env, const std::string& workDir, int timeoutMs) {
    ChildProcess process;
    if (!process.Start(program, args, env, workDir)) {
        ADD_FAILURE() << program << " could not be started";
        // The failure above does not stop the test; the caller gets a default result with exitCode
        // -1.
        return {};
    }
    ProcessResult result = process.Finish(timeoutMs);
    if (result.timedOut) {
        ADD_FAILURE() << program << " did not end within " << timeoutMs << " ms";
    }
    return result;
}

}  // namespace quorvane::test
