#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/PathUtil.h"

namespace quorvane {

namespace {

constexpr const char* kLockName = "Quorvane";

bool IsUsableDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

SingleInstance::SingleInstance() : path_(DefaultLockPath()) {}

SingleInstance::SingleInstance(const std::string& directory)
    : path_(JoinPath(directory, kLockName)) {}

SingleInstance::~SingleInstance() {
    Release();
}

std::string SingleInstance::DefaultLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsUsableDirectory(runtime)) {
        return JoinPath(runtime, kLockName);
    }
    // The temporary directory is shared by all users: the name keeps one user's instance from
    // blocking another's.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = IsUsableDirectory(tmp) ? tmp : "/tmp";
    return JoinPath(base, std::string(kLockName) + "-" + std::to_string(getuid()));
}

bool SingleInstance::Acquire() {
    heldElsewhere_ = false;
    if (fd_ >= 0) {
        return true;
    }
    // No symbolic links: in a shared directory another user could plant one under our name.
    // Close-on-exec: a program we start (the desktop opener) must not inherit the lock.
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        heldElsewhere_ = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstance::Release() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace quorvane
