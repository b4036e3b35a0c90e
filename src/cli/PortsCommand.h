#pragma once

#include <string>

#include "cli/Console.h"

namespace quorvane {

// quorvane-cli ports: one line per serial port of the port enumeration, in its order,
// "COMn<TAB>device path<TAB>free" or "...<TAB>busy" after the occupancy test, and why a port is
// busy on standard error. With verbose, each line goes on with the USB product, manufacturer
// and serial number that ttyClass (normally /sys/class/tty) has for the device, TAB-joined and
// empty where it has none, so that the columns stay in place. Exit status 0.
int RunPortsCommand(Console& console, bool verbose, const std::string& ttyClass = "/sys/class/tty");

}  // namespace quorvane
