#pragma once

#include <string>
#include <vector>

#include "link/PortProblem.h"

namespace quorvane {

// One serial port of the PC: its COM name and the device that name opens.
struct PortEntry {
    std::string name;  // "COM1", "COM2", ...
    std::string path;  // "/dev/ttyUSB0", ...
};

// The present serial ports, in COM order, and the position of an enumeration over them.
struct PortClassSet {
    std::vector<PortEntry> ports;
    size_t position = 0;
};

// The port list: QUORVANE_PORTS exactly when it is set (empty: no ports), else the serial
// devices found in sysfs (with a glob of /dev as fallback), numbered COM1, COM2, ... with real
// ttyS first, then ttyUSB, ttyACM and others. The entries of QUORVANE_PORTS that are left out
// are named on standard error, once per value.
std::vector<PortEntry> ListSerialPorts();
// The device path that a COM name opens, or empty when the name is not in the port list.
std::string PortDevicePath(const std::string& comName);

// Starts an enumeration of the present ports; nullptr when none can be listed.
PortClassSet* OpenPortClass();
// Writes the next port's name into out and returns 1, or 0 when there is none left.
int NextPortName(PortClassSet* set, std::string* out);
// Ends the enumeration; 1 on success.
int ClosePortClass(PortClassSet* set);
// 1 when the port with the zero-based index can be opened exclusively right now, else 0.
int IsPortFree(int portIndex);
// Whether the device at path can be opened exclusively right now; when not, why in *why. A
// lock file of a running program makes it busy before the device is even opened (opening a
// port can change its modem lines under that program), and a port whose exclusive flag was
// left by a process that has ended counts as free, since the open takes it over.
bool CheckPortFree(const std::string& path, PortProblem* why);

}  // namespace quorvane
