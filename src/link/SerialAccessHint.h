#pragma once

#include <string>

namespace quorvane {

// The status line that tells a user whose open of a serial device was refused for lack of
// permission why, and how to get access: membership of the group that owns the device, when
// that group may read and write it and the user is not in it yet; otherwise the
// administrator's help.
std::string SerialAccessHint(const std::string& devicePath);

}  // namespace quorvane
