#pragma once

#include <sys/types.h>

#include <string>

namespace quorvane {

// A file the program writes, opened so that nobody else can steer the write: a symbolic link
// under its name is never followed, a FIFO or device under its name never blocks the open, and
// what is not a regular file of this user is refused. Closed with the object unless released.
class OwnedFile {
public:
    // Opens path with flags (O_WRONLY, O_RDWR, O_CREAT, O_APPEND; never O_TRUNC, which would
    // empty the file before it is checked) and mode for a new file.
    OwnedFile(const std::string& path, int flags, mode_t mode);
    ~OwnedFile();
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it.
    int Release();
    // Why the open was refused, as a phrase to follow "<path>: "; empty when it is open.
    const std::string& Reason() const { return reason_; }
    // The errno of a refused open (EPERM for a file of another user).
    int Error() const { return error_; }

    // Makes directory (one level) private to this user, or checks that it already is: a real
    // directory, not a link, owned by the user, with no access for group or others. False with
    // *reason set otherwise.
    static bool EnsurePrivateDirectory(const std::string& directory, std::string* reason);

private:
    void Refuse(int error, const std::string& reason);

    int fd_ = -1;
    int error_ = 0;
    std::string reason_;
};

}  // namespace quorvane
