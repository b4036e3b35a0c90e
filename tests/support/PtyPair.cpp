/*
 * Creates a pseudo-terminal and moves bytes through its master with bounded waits, so that a
 * silent or stalled peer cannot hang a test. The constructor sets the master descriptor and the
 * slave path only after every setup step has worked. Later calls test those two members, and
 * closing the master sets its descriptor back to -1, which ends reads and writes early.
 */
#include "support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quorvane::test {

PtyPair::PtyPair() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const char* name = nullptr;
    // ptsname returns a static buffer, hence the copy into slavePath_ below. O_NONBLOCK makes a
    // full or empty master return EAGAIN instead of blocking.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || (name = ptsname(fd)) == nullptr ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return;
    }
    slavePath_ = name;
    masterFd_ = fd;
}

PtyPair::~PtyPair() {
    if (slaveFd_ >= 0) {
        close(slaveFd_);
    }
    CloseMaster();
}

std::vector<uint8_t> PtyPair::ReadMaster(size_t count, int timeoutMs) {
    std::vector<uint8_t> bytes;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (masterFd_ >= 0 && bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd ready{masterFd_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the time left decides.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        if ((ready.revents & POLLIN) == 0) {
            // Hung up with nothing to read (the slave is closed): wait out the time.
            poll(nullptr, 0, static_cast<int>(left.count()));
            break;
        }
        uint8_t chunk[4096];
        // Asks for no more than is missing, so later bytes stay queued for the next call: for a
        // count of 5000, a full first chunk of 4096 leaves 904.
        const size_t want =
            count - bytes.size() < sizeof chunk ? count - bytes.size() : sizeof chunk;
        const ssize_t n = read(masterFd_, chunk, want);
        if (n > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return bytes;
}

bool PtyPair::WriteMaster(const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    int stalls = 0;
    while (masterFd_ >= 0 && written < bytes.size()) {
        const ssize_t n = write(masterFd_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Full: give the reader on the slave a moment, but not for ever.
        if (++stalls > 200) {
            return false;
        }
        // Each wait lasts at most 10 ms, so 200 stalls give up after about two seconds; progress
        // does not reset the count.
        pollfd room{masterFd_, POLLOUT, 0};
        poll(&room, 1, 10);
    }
    return masterFd_ >= 0;
}

void PtyPair::CloseMaster() {
    if (masterFd_ >= 0) {
        close(masterFd_);
        masterFd_ = -1;
    }
}

int PtyPair::OpenSlave() {
    if (slaveFd_ < 0 && !slavePath_.empty()) {
        slaveFd_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    return slaveFd_;
}

ScopedPortsEnv::ScopedPortsEnv(const std::string& value) : env_("QUORVANE_PORTS", value.c_str()) {}

}  // namespace quorvane::test
