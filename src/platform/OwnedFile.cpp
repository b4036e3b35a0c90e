#include "platform/OwnedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMsgSymbolicLink = 11500;
constexpr int kMsgNotRegular = 11501;
constexpr int kMsgOtherOwner = 11502;
constexpr int kMsgNotPrivate = 11503;

}  // namespace

OwnedFile::OwnedFile(const std::string& path, int flags, mode_t mode) {
    flags &= ~O_TRUNC;
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        const int error = errno;
        // A link or a FIFO without reader fails the open itself; name what is there rather
        // than the bare errno, which says little ("Too many levels of symbolic links").
        struct stat there {};
        if ((error == ELOOP || error == ENXIO) && lstat(path.c_str(), &there) == 0) {
            if (S_ISLNK(there.st_mode)) {
                Refuse(error, LoadString(kMsgSymbolicLink));
                return;
            }
            if (!S_ISREG(there.st_mode)) {
                Refuse(error, LoadString(kMsgNotRegular));
                return;
            }
        }
        Refuse(error, std::strerror(error));
        return;
    }
    fd_ = fd;
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
        Refuse(errno, std::strerror(errno));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        Refuse(EINVAL, LoadString(kMsgNotRegular));
        return;
    }
    if (info.st_uid != geteuid()) {
        Refuse(EPERM, LoadString(kMsgOtherOwner));
        return;
    }
    // The check is done; ordinary blocking writes from here on.
    const int status = fcntl(fd_, F_GETFL);
    if (status >= 0) {
        (void)fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
    }
}

OwnedFile::~OwnedFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int OwnedFile::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFile::Refuse(int error, const std::string& reason) {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    error_ = error;
    reason_ = reason;
    errno = error;
}

bool OwnedFile::EnsurePrivateDirectory(const std::string& directory, std::string* reason) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        *reason = LoadString(kMsgSymbolicLink);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        *reason = LoadString(kMsgNotPrivate);
        return false;
    }
    return true;
}

}  // namespace quorvane
