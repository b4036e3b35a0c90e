#include "cli/PortsCommand.h"

#include <string>

#include "link/PortEnumeration.h"
#include "link/PortProblem.h"
#include "link/PortScan.h"

namespace quorvane {

namespace {

// The status line's text without its marker: on standard error it follows the port's name.
std::string WithoutMarker(const std::string& line) {
    return line.rfind("> ", 0) == 0 ? line.substr(2) : line;
}

}  // namespace

int RunPortsCommand(Console& console, bool verbose, const std::string& ttyClass) {
    PortClassSet* set = OpenPortClass();
    if (set == nullptr) {
        return 0;
    }
    PortEntry port;
    while (NextPort(set, &port) == 1) {
        PortProblem why;
        const bool free = CheckPortFree(port.path, &why);
        std::string line = port.name + "\t" + port.path + "\t" + (free ? "free" : "busy");
        if (verbose) {
            port.usb = ReadUsbFacts(ttyClass, port.path);
            line += "\t" + port.usb.product + "\t" + port.usb.manufacturer + "\t" + port.usb.serial;
        }
        console.PrintLine(line);
        if (!free) {
            console.Say(port.name + ": " + WithoutMarker(PortProblemLine(why)));
        }
    }
    ClosePortClass(set);
    return 0;
}

}  // namespace quorvane
