#pragma once

#include <string>

#include "link/SerialPortLock.h"

namespace quorvane {

// Why a serial port could not be opened or is not free, for the status line that follows the
// open failure and for `ports` on standard error.
struct PortProblem {
    enum class Kind {
        None,
        NotListed,     // the COM name is not in the port list
        NoDevice,      // the path names no device
        NoPermission,  // the device refuses this user
        HeldByLock,    // a lock file names the holder
        Busy,          // held exclusively or locked, by a program that leaves no lock file
        LeftOver,      // held exclusively for a process that has ended (holder: its lock),
                       // which only a privileged opener can take over
        NotATerminal,  // the path is no serial device
        LineRefused,   // the device refuses the line settings
        Other,         // any other error, in error
    };
    Kind kind = Kind::None;
    std::string comName;
    std::string path;
    LockHolder holder;
    int error = 0;
};

// The problem that errno value error of an open of path means.
PortProblem ProblemOfOpenError(const std::string& path, int error);
// A problem of kind on path.
PortProblem ProblemOf(PortProblem::Kind kind, const std::string& path);

// The status line ("> ...") that says what went wrong and, where it can, how to mend it; the
// holder of a lock is named by its pid and its program name. Empty for Kind::None.
std::string PortProblemLine(const PortProblem& problem);

}  // namespace quorvane
