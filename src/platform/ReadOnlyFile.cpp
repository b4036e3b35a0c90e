/*
 * Opens a regular file and reads it at explicit offsets, leaving the descriptor's file position
 * alone.
 */
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane {

ReadOnlyFile::~ReadOnlyFile() {
    Close();
}

bool ReadOnlyFile::Open(const std::string& path, struct stat* status) {
    Close();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        return false;
    }
    // Checking the open descriptor, not the path, means the status belongs to the very file that
    // will be read, even if the path is replaced meanwhile.
    if (fstat(fd_, status) != 0 || !S_ISREG(status->st_mode)) {
        Close();
        return false;
    }
    return true;
}

int64_t ReadOnlyFile::ReadAt(void* buffer, int64_t length, int64_t offset) const {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd_, bytes + done, static_cast<size_t>(length - done),
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        // pread may return less than asked: after 60 of 100 bytes, the next round asks for 40 at
        // offset + 60.
        done += n;
    }
    return done;
}

void ReadOnlyFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace quorvane
