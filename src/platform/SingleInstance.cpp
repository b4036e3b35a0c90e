#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/OwnedFile.h"
#include "platform/PathUtil.h"

namespace quorvane {

namespace {

constexpr const char* kLockName = "Quorvane";

bool IsUsableDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

SingleInstance::SingleInstance() : path_(DefaultLockPath()) {
    if (!IsUsableDirectory(std::getenv("XDG_RUNTIME_DIR"))) {
        privateDirectory_ = DirectoryOf(path_);
    }
}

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
    // The temporary directory is shared by all users: in a folder of our own, nobody else can
    // make or hold the lock file and so lock us out.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = IsUsableDirectory(tmp) ? tmp : "/tmp";
    return JoinPath(JoinPath(base, "quorvane-" + std::to_string(getuid())), kLockName);
}

bool SingleInstance::Acquire() {
    heldElsewhere_ = false;
    if (fd_ >= 0) {
        return true;
    }
    failure_.clear();
    if (!privateDirectory_.empty() &&
        !OwnedFile::EnsurePrivateDirectory(privateDirectory_, &failure_)) {
        failure_ = privateDirectory_ + ": " + failure_;
        return false;
    }
    // Close-on-exec (OwnedFile): a program we start (the desktop opener) must not inherit the
    // lock.
    OwnedFile file(path_, O_RDWR | O_CREAT, 0600);
    if (!file.IsOpen()) {
        failure_ = file.Reason();
        return false;
    }
    const int fd = file.Release();
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        heldElsewhere_ = errno == EWOULDBLOCK;
        failure_ = std::strerror(errno);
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
