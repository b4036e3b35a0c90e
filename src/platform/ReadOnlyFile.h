#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace quorvane {

// A regular file open for reading, closed with the object. Anything else (a directory, a FIFO,
// a device) is refused, and the open never waits for a FIFO's writer.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens path when it names a regular file, with its status in *status; false otherwise.
    bool Open(const std::string& path, struct stat* status);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Reads up to length bytes from offset: the count read (less at the end of the file), or -1
    // on a read error.
    int64_t ReadAt(void* buffer, int64_t length, int64_t offset) const;

private:
    void Close();

    int fd_ = -1;
};

}  // namespace quorvane
