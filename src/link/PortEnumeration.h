#pragma once

#include <string>
#include <vector>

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
// ttyS first, then ttyUSB, ttyACM and others.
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

}  // namespace quorvane
