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
    std::string name;
    while (NextPortName(set, &name) == 1) {
        const std::string path = PortDevicePath(name);
        PortProblem why;
        const bool free = CheckPortFree(path, &why);
        std::string line = name + "\t" + path + "\t" + (free ? "free" : "busy");
        if (verbose) {
            const UsbPortFacts facts = ReadUsbFacts(ttyClass, path);
            line += "\t" + facts.product + "\t" + facts.manufacturer + "\t" + facts.serial;
        }
        console.PrintLine(line);
        if (!free) {
            console.Say(name + ": " + WithoutMarker(PortProblemLine(why)));
        }
    }
    ClosePortClass(set);
    return 0;
}

}  // namespace quorvane
