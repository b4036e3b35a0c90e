#pragma once

#include <string>

namespace quorvane {

// The status line that tells a user whose open of a serial device was refused for lack of
// permission why, and how to get access: membership of the group that owns the device, when
// that group may read and write it; otherwise the administrator's help. user names the account
// in the advice ($USER when empty).
std::string SerialAccessHint(const std::string& devicePath, const std::string& user = {});

}  // namespace quorvane
