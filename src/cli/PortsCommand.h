#pragma once

#include "cli/Console.h"

namespace quorvane {

// quorvane-cli ports: one line per serial port of the port enumeration, in its order,
// "COMn<TAB>device path<TAB>free" or "...<TAB>busy" after the occupancy test. Exit status 0.
int RunPortsCommand(Console& console);

}  // namespace quorvane
