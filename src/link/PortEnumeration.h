#pragma once

#include <string>
#include <vector>

#include "link/PortEntry.h"
#include "link/PortProblem.h"

namespace quorvane {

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
// The entry of the port list that a COM name names; its path is empty when the name is not in
// the list (the name is kept, so that a refused open can say which port it was).
PortEntry PortByName(const std::string& comName);
// The entry named comName in ports, read as PortByName reads the list.
PortEntry FindPort(const std::vector<PortEntry>& ports, const std::string& comName);
// How many times the port list has been read since the program started: every reading of
// sysfs is a walk over all ttys, and the tests hold each operation to the readings it needs.
long PortListReads();

// Starts an enumeration of the present ports; nullptr when none can be listed.
PortClassSet* OpenPortClass();
// Writes the next port's name into out and returns 1, or 0 when there is none left.
int NextPortName(PortClassSet* set, std::string* out);
// NextPortName, with the whole entry of the port.
int NextPort(PortClassSet* set, PortEntry* out);
// Ends the enumeration; 1 on success.
int ClosePortClass(PortClassSet* set);
// Whether the device at path can be opened exclusively right now; when not, why in *why. A
// lock file of a running program makes it busy before the device is even opened (opening a
// port can change its modem lines under that program), and a port whose exclusive flag was
// left by a process that has ended counts as free, since the open takes it over.
bool CheckPortFree(const std::string& path, PortProblem* why);

}  // namespace quorvane
