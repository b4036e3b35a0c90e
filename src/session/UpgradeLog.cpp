/*
 * Keeps the upgrade log on plain file descriptors guarded by flock. CreateLog empties the file
 * once and lets it go; an UpgradeLog then reopens it for appending and holds the lock until it
 * closes. Write goes quiet after its first failure and leaves the error number for
 * TakeWriteFailure to turn into text.
 */
#include "session/UpgradeLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/DesktopOpener.h"
#include "platform/OwnedFile.h"
#include "platform/PathUtil.h"

namespace quorvane {

namespace {

// Shared by all UpgradeLog objects of the process, and atomic so that two threads cannot both
// report.
std::atomic<bool> writeFailureReported{false};

// Opens path with flags and takes the log's lock without waiting; -1 when either fails, with
// *reason set when reason is given.
int OpenLocked(const std::string& path, int flags, std::string* reason) {
    OwnedFile file(path, flags, 0644);
    if (!file.IsOpen()) {
        if (reason != nullptr) {
            *reason = file.Reason();
        }
        errno = file.Error();
        return -1;
    }
    if (flock(file.Fd(), LOCK_EX | LOCK_NB) != 0) {
        // Saved at once because strerror may change errno.
        const int error = errno;
        if (reason != nullptr) {
            *reason = std::strerror(error);
        }
        errno = error;
        return -1;
    }
    // From here the caller owns the descriptor; closing it also drops the lock.
    return file.Release();
}

}  // namespace

std::string UpgradeLogPath(const std::string& directory) {
    return JoinPath(directory, kUpgradeLogName);
}

bool CreateLog(const std::string& directory, std::string* reason) {
    // Not O_TRUNC: the file is emptied only once the checks and the lock show that it is ours
    // and that nobody is logging to it.
    const int fd = OpenLocked(UpgradeLogPath(directory), O_WRONLY | O_CREAT, reason);
    if (fd < 0) {
        return false;
    }
    const bool emptied = ftruncate(fd, 0) == 0;
    const int error = errno;
    if (!emptied && reason != nullptr) {
        *reason = std::strerror(error);
    }
    close(fd);
    errno = error;
    return emptied;
}

UpgradeLog::~UpgradeLog() {
    CloseLog();
}

void UpgradeLog::OpenLog(const std::string& directory) {
    CloseLog();
    path_ = UpgradeLogPath(directory);
    fd_ = OpenLocked(path_, O_WRONLY | O_APPEND, nullptr);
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
    // write may take only part of the line: if 10 of 12 bytes go out, the next round sends the
    // last 2.
    while (done < line.size()) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is recorded as a full disk. Recorded
            // before CloseLog, whose close may change errno.
            writeError_ = n < 0 ? errno : ENOSPC;
            CloseLog();
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string UpgradeLog::TakeWriteFailure() {
    if (writeError_ == 0) {
        return {};
    }
    const int error = writeError_;
    writeError_ = 0;
    // exchange returns the former value: the first caller gets false and goes on to the text.
    if (writeFailureReported.exchange(true)) {
        return {};
    }
    return std::strerror(error);
}

void UpgradeLog::ViewLog() const {
    (void)OpenWithDesktop(path_);
}

void UpgradeLog::ViewLog(const std::string& opener) const {
    (void)OpenWithDesktop(path_, opener);
}

}  // namespace quorvane
