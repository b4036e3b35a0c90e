#include "cli/PortsCommand.h"

#include <string>

#include "link/PortEnumeration.h"
#include "link/PortScan.h"

namespace quorvane {

int RunPortsCommand(Console& console) {
    PortClassSet* set = OpenPortClass();
    if (set == nullptr) {
        return 0;
    }
    std::string name;
    while (NextPortName(set, &name) == 1) {
        // The occupancy test takes the port index: the number in the name, counted from 0.
        const bool free = IsPortFree(ComNumber(name) - 1) == 1;
        console.PrintLine(name + "\t" + PortDevicePath(name) + "\t" + (free ? "free" : "busy"));
    }
    ClosePortClass(set);
    return 0;
}

}  // namespace quorvane
