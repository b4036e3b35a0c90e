/*
 * Runs a child process from spawn to reaping and hands over its standard output line by line.
 * Start records the pid and the read end of a pipe; ReadLine moves bytes from that pipe into
 * pending_ and cuts lines off it, and StartAndReadLine and ReadToEnd build on that. IsRunning may
 * reap the child, so it keeps the result in ended_ and status_ for Stop, which Wait and the
 * destructor also go through.
 */
#include "BenchChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorvane::bench {

BenchChild::~BenchChild() {
    Stop();
}

bool BenchChild::Start(const std::string& program, const std::vector<std::string>& args,
                       std::string* error) {
    int fds[2];
    // Close-on-exec keeps these descriptors out of later children too: a write end held open
    // elsewhere would delay the end of output. The dup2 copy on the child's standard output does
    // not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, read would never report the end of output.
    close(fds[1]);
    // posix_spawn returns the error number itself, so strerror gets failed and not errno.
    if (failed != 0) {
        close(fds[0]);
        pid_ = -1;
        *error = program + ": " + std::strerror(failed);
        return false;
    }
    outFd_ = fds[0];
    return true;
}

bool BenchChild::StartAndReadLine(const std::string& program, const std::vector<std::string>& args,
                                  std::string* line, int timeoutMs, std::string* error) {
    if (!Start(program, args, error)) {
        return false;
    }
    if (!ReadLine(line, timeoutMs)) {
        *error = program + " said nothing within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    return true;
}

bool BenchChild::ReadToEnd(int limitMs, const std::function<void(const std::string&)>& onLine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::string line;
    // A second without a line is the child at work; the end of its output ends the loop.
    while (std::chrono::steady_clock::now() < deadline) {
        // False means either a quiet second or the end of the pipe; IsRunning tells a child still
        // at work from one that has exited.
        if (ReadLine(&line, 1000)) {
            onLine(line);
        } else if (!IsRunning()) {
            return true;
        }
    }
    return false;
}

bool BenchChild::ReadLine(std::string* line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // One read may bring several lines: from "a\nb\n" this call returns "a" and leaves "b\n",
        // which the next call returns without touching the pipe.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (outFd_ < 0 || left <= 0) {
            return false;
        }
        pollfd waiting{outFd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above, which ends the
        // wait.
        if (poll(&waiting, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = read(outFd_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

double BenchChild::CpuSeconds() const {
    if (pid_ < 0) {
        return -1.0;
    }
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields after it are plain.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    // Skipping ") " makes the state the first field read: "42 (a b) S 1" leaves "S 1", hence the
    // count from 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // State is field 3 of the file; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
        }
    }
    // Both times are in clock ticks: 250 ticks at 100 per second give 2.5.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool BenchChild::IsRunning() {
    if (pid_ < 0 || ended_) {
        return false;
    }
    // WNOHANG gives 0 while the child runs. Its pid comes back once, and that call reaps it, so
    // the status must be kept here.
    ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return !ended_;
}

int BenchChild::Wait(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && IsRunning(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Stop();
}

int BenchChild::Stop() {
    if (pid_ < 0) {
        return -1;
    }
    int status = status_;
    pid_t ended = ended_ ? pid_ : 0;
    // A reaped pid may already belong to another process, so it gets no signal.
    if (!ended_) {
        kill(pid_, SIGTERM);
    }
    // Up to 300 polls of 10 ms allow about 3 seconds before SIGKILL.
    for (int i = 0; i < 300 && ended == 0; ++i) {
        ended = waitpid(pid_, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (ended == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    ended_ = false;
    status_ = 0;
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::bench
