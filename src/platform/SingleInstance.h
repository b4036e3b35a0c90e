#pragma once

#include <string>

namespace quorvane {

// Marks the one running instance of the program with a lock file named "Quorvane". The lock
// is an flock, which the kernel drops when the process ends however it ends, so a crashed
// instance never blocks the next start. The file itself stays; only the lock matters.
class SingleInstance {
public:
    // The lock file in the default directory: $XDG_RUNTIME_DIR when it names a directory, else
    // a folder of this user's own in the temporary directory, made private (0700) when missing
    // and refused when it is not (another user's, open to others, a link).
    SingleInstance();
    // The lock file "Quorvane" in directory.
    explicit SingleInstance(const std::string& directory);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting: true when this object holds it (also when it already
    // did), false when another holder has it or the file cannot be opened.
    bool Acquire();
    // Gives the lock up; harmless when it is not held.
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // True when the last Acquire failed because another holder has the lock (not because the
    // lock file could not be opened).
    bool HeldElsewhere() const { return heldElsewhere_; }
    const std::string& LockPath() const { return path_; }
    // Why the last Acquire failed (naming the folder when the folder was refused); empty after
    // a success.
    const std::string& Failure() const { return failure_; }

    // "$XDG_RUNTIME_DIR/Quorvane", else "<temporary directory>/quorvane-<uid>/Quorvane".
    static std::string DefaultLockPath();

private:
    std::string path_;
    // The per-user folder to make or check before the lock file; empty for a given directory.
    std::string privateDirectory_;
    std::string failure_;
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

}  // namespace quorvane
