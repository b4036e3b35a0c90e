/*
 * Lets another thread end a poll loop through a pipe: RequestStop raises a flag and writes a byte
 * that makes the read end readable, and Drain empties it. Open clears an earlier stop.
 */
#include "sim/SimWakeup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvane {

bool SimWakeup::Open(std::string* error) {
    Close();
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error != nullptr) {
            *error = std::string("pipe2: ") + std::strerror(errno);
        }
        return false;
    }
    read_ = ends[0];
    write_ = ends[1];
    stopping_ = false;
    return true;
}

void SimWakeup::Close() {
    for (int* fd : {&read_, &write_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void SimWakeup::RequestStop() {
    // Set before the write, so the loop finds the flag raised when the byte wakes it.
    stopping_ = true;
    const uint8_t byte = 1;
    // A full pipe already holds a wake-up; nothing more is needed.
    ssize_t ignored = write(write_, &byte, 1);
    (void)ignored;
}

void SimWakeup::Drain() {
    uint8_t drain[16];
    while (read(read_, drain, sizeof drain) > 0) {
    }
}

}  // namespace quorvane
