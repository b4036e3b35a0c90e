#include "link/SerialPortLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quorvane {

namespace {

const char* const kDefaultLockDirectories[] = {"/run/lock", "/var/lock"};

// The pid of a lock file's content, 0 when it names none. Ten ASCII digits and a newline is
// the usual form; exactly four bytes that are not decimal text are an old binary pid.
int PidOfContent(const char* bytes, size_t size) {
    bool decimal = size > 0;
    long value = 0;
    bool anyDigit = false;
    for (size_t i = 0; i < size && decimal; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            value = value * 10 + (c - '0');
            decimal = value <= INT_MAX;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            decimal = false;
        }
    }
    if (decimal && anyDigit) {
        return static_cast<int>(value);
    }
    if (size == sizeof(int32_t)) {
        int32_t binary = 0;
        std::memcpy(&binary, bytes, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

// A zombie holds no descriptors any more, so it holds no port either.
bool IsZombie(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ProcessRuns(int pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    return !IsZombie(pid);
}

LockHolder ReadLockFile(const std::string& lockPath) {
    LockHolder holder;
    const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A lock file that exists and cannot be read is someone's; a folder that this user
        // cannot look into tells nothing, and must not make every port busy.
        struct stat link {};
        if (errno != ENOENT && errno != ENOTDIR && lstat(lockPath.c_str(), &link) == 0) {
            holder.state = LockHolder::State::Unreadable;
            holder.lockPath = lockPath;
        }
        return holder;
    }
    char bytes[64];
    ssize_t size = -1;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        size = read(fd, bytes, sizeof bytes);
    }
    close(fd);
    holder.lockPath = lockPath;
    holder.pid = size > 0 ? PidOfContent(bytes, static_cast<size_t>(size)) : 0;
    if (holder.pid <= 0) {
        // Possibly a lock being written at this moment: the port is left to its writer.
        holder.state = LockHolder::State::Unreadable;
    } else {
        holder.state = ProcessRuns(holder.pid) ? LockHolder::State::Live : LockHolder::State::Stale;
    }
    return holder;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string RealPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool Holds(const LockHolder& holder) {
    return holder.state == LockHolder::State::Live || holder.state == LockHolder::State::Unreadable;
}

}  // namespace

SerialPortLock::~SerialPortLock() {
    Release();
}

std::vector<std::string> SerialPortLock::LockDirectories() {
    if (const char* chosen = std::getenv("QUORVANE_LOCK_DIR")) {
        if (*chosen == '\0') {
            return {};
        }
        return {chosen};
    }
    std::vector<std::string> directories;
    std::vector<std::string> resolved;
    for (const char* directory : kDefaultLockDirectories) {
        if (!IsDirectory(directory)) {
            continue;
        }
        // /var/lock is mostly a link to /run/lock: one folder, looked at once.
        const std::string real = RealPathOf(directory);
        bool seen = false;
        for (const std::string& earlier : resolved) {
            seen = seen || earlier == real;
        }
        if (!seen) {
            resolved.push_back(real);
            directories.push_back(directory);
        }
    }
    return directories;
}

std::string SerialPortLock::LockName(const std::string& devicePath) {
    const std::string real = RealPathOf(devicePath);
    const size_t slash = real.find_last_of('/');
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        return {};
    }
    return "LCK.." + base;
}

LockHolder SerialPortLock::Inspect(const std::string& devicePath) {
    const std::string name = LockName(devicePath);
    LockHolder found;
    if (name.empty()) {
        return found;
    }
    for (const std::string& directory : LockDirectories()) {
        const LockHolder holder = ReadLockFile(directory + "/" + name);
        if (Holds(holder)) {
            return holder;
        }
        if (holder.state == LockHolder::State::Stale) {
            found = holder;
        }
    }
    return found;
}

bool SerialPortLock::Acquire(const std::string& devicePath, LockHolder* holder) {
    Release();
    stalePid_ = 0;
    const std::string name = LockName(devicePath);
    const std::vector<std::string> directories = LockDirectories();
    if (name.empty() || directories.empty()) {
        return true;
    }
    for (const std::string& directory : directories) {
        const LockHolder found = ReadLockFile(directory + "/" + name);
        if (Holds(found)) {
            *holder = found;
            return false;
        }
        if (found.state == LockHolder::State::Stale) {
            stalePid_ = found.pid;
            unlink(found.lockPath.c_str());
        }
    }
    const std::string lockPath = directories.front() + "/" + name;
    // A second attempt only after removing a stale lock that appeared meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            const int length =
                std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
            const bool written = write(fd, text, static_cast<size_t>(length)) == length;
            close(fd);
            if (!written) {
                unlink(lockPath.c_str());
                return true;
            }
            path_ = lockPath;
            return true;
        }
        if (errno != EEXIST) {
            return true;  // no permission, a read-only or missing folder: go on without a lock
        }
        const LockHolder found = ReadLockFile(lockPath);
        if (Holds(found)) {
            *holder = found;
            return false;
        }
        if (found.state == LockHolder::State::Stale) {
            stalePid_ = found.pid;
            unlink(lockPath.c_str());
        }
    }
    return true;
}

void SerialPortLock::Release() {
    if (path_.empty()) {
        return;
    }
    // Someone may have taken our lock file for stale and written theirs: that one stays.
    const LockHolder holder = ReadLockFile(path_);
    if (holder.pid == static_cast<int>(getpid())) {
        unlink(path_.c_str());
    }
    path_.clear();
}

void SerialPortLock::GiveBack() {
    const std::string lockPath = path_;
    Release();
    if (lockPath.empty() || stalePid_ <= 0) {
        return;
    }
    // The stale lock is what tells a later attempt that the port's exclusive flag is a dead
    // process's: an attempt that failed must not take that knowledge away.
    const int fd =
        open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%10d\n", stalePid_);
        const bool written = write(fd, text, static_cast<size_t>(length)) == length;
        close(fd);
        if (!written) {
            unlink(lockPath.c_str());
        }
    }
}

}  // namespace quorvane
