/*
 * Keeps the upgrade log file, guarded by an exclusive lock that lasts as long as its descriptor is
 * open. CreateLog makes or empties the file and lets go of it; OpenLog then holds it for appending
 * until CloseLog or the destructor.
 */
#include "session/UpgradeLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DesktopOpener.h"
#include "platform/PathUtil.h"

namespace quorvane {

namespace {

// Opens path with flags and takes the log's lock without waiting; -1 when either fails.
int OpenLocked(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return -1;
    }
    // The lock does not wait: a log held elsewhere fails at once.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the lock's error is kept for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::string UpgradeLogPath(const std::string& directory) {
    return JoinPath(directory, kUpgradeLogName);
}

bool CreateLog(const std::string& directory) {
    // Not O_TRUNC: the file is emptied only once the lock shows that nobody is logging to it.
    const int fd = OpenLocked(UpgradeLogPath(directory), O_WRONLY | O_CREAT);
    if (fd < 0) {
        return false;
    }
    const bool emptied = ftruncate(fd, 0) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return emptied;
}

UpgradeLog::~UpgradeLog() {
    CloseLog();
}

void UpgradeLog::OpenLog(const std::string& directory) {
    // Must come first: a second open of the same file would conflict with the lock this object
    // still holds.
    CloseLog();
    path_ = UpgradeLogPath(directory);
    // Without O_CREAT a missing file is not made, and fd_ stays -1, so Write drops its lines.
    fd_ = OpenLocked(path_, O_WRONLY | O_APPEND);
}

void UpgradeLog::CloseLog() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void UpgradeLog::Write(const std::string& text) {
    if (fd_ < 0) {
        return;
    }
    const std::string line = text + "\r\n";
    size_t done = 0;
    // write may take only part of the line, so the rest is sent again from done.
    while (done < line.size()) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void UpgradeLog::ViewLog() const {
    (void)OpenWithDesktop(path_);
}

void UpgradeLog::ViewLog(const std::string& opener) const {
    (void)OpenWithDesktop(path_, opener);
}

}  // namespace quorvane
