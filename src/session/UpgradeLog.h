#pragma once

#include <string>

namespace quorvane {

// The upgrade log's file name, in the log directory handed down from start-up.
inline constexpr const char* kUpgradeLogName = "Vantorillog.txt";

// The log's path in directory: "/Vantorillog.txt" for the root directory, "Vantorillog.txt"
// (the current directory) for an empty one.
std::string UpgradeLogPath(const std::string& directory);

// Creates the log in directory, empty, and closes it again at once: once per program start.
// A log that another process holds open for logging is left as it is, and so is anything under
// the log's name that is not a regular file of this user (a link planted in a shared folder is
// never followed, a FIFO never waited on). Shows nothing: on failure (false, errno and *reason
// say why) the sessions find no log to open and do not log.
bool CreateLog(const std::string& directory, std::string* reason = nullptr);

// One session's hold on the upgrade log: opened for appending while the session exists, never
// created here. Like the original's deny-write sharing, an open log is locked (flock), so that
// only one holder at a time appends to it and CreateLog does not empty it under the holder.
class UpgradeLog {
public:
    UpgradeLog() = default;
    ~UpgradeLog();
    UpgradeLog(const UpgradeLog&) = delete;
    UpgradeLog& operator=(const UpgradeLog&) = delete;

    // Opens the existing log in directory for appending; a missing, unwritable or locked log,
    // or one that is not a regular file of this user, leaves it closed, silently. Path() is set
    // either way, for ViewLog. An open log is closed first.
    void OpenLog(const std::string& directory);
    // Closes the log when it is open.
    void CloseLog();
    bool IsOpen() const { return fd_ >= 0; }
    // Appends text and CR LF when the log is open. A write that fails closes the log: a log
    // with holes would pass for a complete one.
    void Write(const std::string& text);
    // Why the last write failed, once per run: the first holder whose write fails gets the
    // reason, every later call of any holder an empty text. So a full disk is reported once,
    // not for every status line.
    std::string TakeWriteFailure();
    // The log's path from the last OpenLog; empty before.
    const std::string& Path() const { return path_; }
    // Has the desktop open the log's path with its default program; the result is ignored.
    void ViewLog() const;
    // The same with another opener program (tests).
    void ViewLog(const std::string& opener) const;

private:
    int fd_ = -1;
    std::string path_;
    int writeError_ = 0;
};

}  // namespace quorvane
