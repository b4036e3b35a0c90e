#include "link/PortEnumeration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "link/PortScan.h"

namespace quorvane {

std::vector<PortEntry> ListSerialPorts() {
    if (const char* ports = std::getenv("QUORVANE_PORTS")) {
        return ParsePortList(ports);
    }
    return ScanSerialPorts("/sys/class/tty", "/dev");
}

std::string PortDevicePath(const std::string& comName) {
    const int number = ComNumber(comName);
    if (number == 0) {
        return {};
    }
    for (const PortEntry& port : ListSerialPorts()) {
        if (ComNumber(port.name) == number) {
            return port.path;
        }
    }
    return {};
}

PortClassSet* OpenPortClass() {
    return new PortClassSet{ListSerialPorts(), 0};
}

int NextPortName(PortClassSet* set, std::string* out) {
    if (set == nullptr || out == nullptr) {
        return 0;
    }
    while (set->position < set->ports.size()) {
        const std::string& name = set->ports[set->position++].name;
        if (name.size() < 3 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' ||
            (name[2] | 0x20) != 'm') {
            continue;  // not a COM port
        }
        // The dialogs take the number after the three letters as the port; a name outside
        // 1..256 ends the enumeration.
        const int number = std::atoi(name.c_str() + 3);
        if (number < 1 || number > 256) {
            set->position = set->ports.size();
            return 0;
        }
        *out = name;
        return 1;
    }
    return 0;
}

int ClosePortClass(PortClassSet* set) {
    if (set == nullptr) {
        return 0;
    }
    delete set;
    return 1;
}

int IsPortFree(int portIndex) {
    if (portIndex < 0) {
        return 0;
    }
    const std::string path = PortDevicePath("COM" + std::to_string(portIndex + 1));
    if (path.empty()) {
        return 0;
    }
    // A port held with TIOCEXCL refuses this open, except to root, who asks TIOCGEXCL; the
    // flock finds holders that root's open would not notice. The line is not touched.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    int exclusive = 0;
    const bool isFree = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 &&
                        flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return isFree ? 1 : 0;
}

}  // namespace quorvane
