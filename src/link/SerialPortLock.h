#pragma once

#include <string>
#include <vector>

namespace quorvane {

// What the UUCP lock files of a serial device say about its holder.
struct LockHolder {
    enum class State {
        None,        // no lock file
        Live,        // a lock file naming a process that runs
        Stale,       // a lock file naming a process that has ended
        Unreadable,  // a lock file whose process cannot be read: taken as held
    };
    State state = State::None;
    int pid = 0;
    std::string lockPath;
};

// The UUCP lock file "LCK..<device>" that terminal programs (minicom, picocom, cu) write while
// they use a serial device, and which they honour: the utility honours theirs and writes its own
// while it holds a port, so that neither writes into the other's session. The pid is written as
// ten ASCII digits and a newline; old programs' 4-byte binary pids are read too.
class SerialPortLock {
public:
    SerialPortLock() = default;
    ~SerialPortLock();
    SerialPortLock(const SerialPortLock&) = delete;
    SerialPortLock& operator=(const SerialPortLock&) = delete;

    // The folders looked in: QUORVANE_LOCK_DIR when it is set (set but empty: none), else those
    // of /run/lock and /var/lock that exist, each once. The lock is written in the first.
    static std::vector<std::string> LockDirectories();
    // "LCK..ttyUSB0" for /dev/ttyUSB0, also when it is reached through a link such as
    // /dev/serial/by-id/..., since the other programs name the device itself; empty for a path
    // without a name.
    static std::string LockName(const std::string& devicePath);
    // The holder of devicePath by its lock files; a live holder wins over a stale lock file.
    static LockHolder Inspect(const std::string& devicePath);

    // Takes the lock of devicePath for this process, removing stale lock files. False, with the
    // holder, when a running process (this one included) or an unreadable lock file holds it.
    // True also when no lock can be written (no folder, no permission): a user outside the
    // lock group can still use the port.
    bool Acquire(const std::string& devicePath, LockHolder* holder);
    // Removes the lock file, if it still names this process.
    void Release();
    // Releases after an attempt that did not get the port: a stale lock file that Acquire
    // replaced is put back as it was.
    void GiveBack();
    // Whether Acquire met a lock file of a process that had ended: the device's exclusive flag
    // may be that process's too.
    bool FoundStale() const { return stalePid_ > 0; }
    // The pid of that lock file, 0 when there was none.
    int StalePid() const { return stalePid_; }

private:
    std::string path_;
    int stalePid_ = 0;
};

}  // namespace quorvane
