/*
 * Occupies a port from construction to destruction.
 */
#include "support/PortHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvane::test {

PortHolder::PortHolder(const std::string& path)
    : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    // Stops at the first step that fails; holds_ is then false, though an opened fd_ stays open.
    holds_ = fd_ >= 0 && ioctl(fd_, TIOCEXCL) == 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

PortHolder::~PortHolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

}  // namespace quorvane::test
