#include "link/PortEnumeration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "link/PortScan.h"
#include "link/SerialPortLock.h"

namespace quorvane {

namespace {

// The list is read again at every open: a mistake in it is told once, not at every open.
void WarnOnce(const std::string& value, const std::vector<std::string>& warnings) {
    static std::mutex mutex;
    static std::string warned;
    std::lock_guard<std::mutex> hold(mutex);
    if (warnings.empty() || value == warned) {
        return;
    }
    warned = value;
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
}

std::atomic<long> listReads{0};

}  // namespace

long PortListReads() {
    return listReads.load();
}

std::vector<PortEntry> ListSerialPorts() {
    ++listReads;
    if (const char* ports = std::getenv("QUORVANE_PORTS")) {
        std::vector<std::string> warnings;
        std::vector<PortEntry> list = ParsePortList(ports, &warnings);
        WarnOnce(ports, warnings);
        return list;
    }
    return ScanSerialPorts("/sys/class/tty", "/dev");
}

std::string PortDevicePath(const std::string& comName) {
    return PortByName(comName).path;
}

PortEntry PortByName(const std::string& comName) {
    if (ComNumber(comName) == 0) {
        return {comName, {}};
    }
    return FindPort(ListSerialPorts(), comName);
}

PortEntry FindPort(const std::vector<PortEntry>& ports, const std::string& comName) {
    const int number = ComNumber(comName);
    if (number != 0) {
        for (const PortEntry& port : ports) {
            if (ComNumber(port.name) == number) {
                return port;
            }
        }
    }
    return {comName, {}};
}

PortClassSet* OpenPortClass() {
    return new PortClassSet{ListSerialPorts(), 0};
}

int NextPortName(PortClassSet* set, std::string* out) {
    if (out == nullptr) {
        return 0;
    }
    PortEntry entry;
    if (NextPort(set, &entry) == 0) {
        return 0;
    }
    *out = entry.name;
    return 1;
}

int NextPort(PortClassSet* set, PortEntry* out) {
    if (set == nullptr || out == nullptr) {
        return 0;
    }
    while (set->position < set->ports.size()) {
        const PortEntry& entry = set->ports[set->position++];
        const std::string& name = entry.name;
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
        *out = entry;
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

bool CheckPortFree(const std::string& path, PortProblem* why) {
    const LockHolder holder = SerialPortLock::Inspect(path);
    if (holder.state == LockHolder::State::Live || holder.state == LockHolder::State::Unreadable) {
        *why = ProblemOf(PortProblem::Kind::HeldByLock, path);
        why->holder = holder;
        return false;
    }
    // A port held with TIOCEXCL refuses this open, except to root, who asks TIOCGEXCL; the
    // flock finds holders that root's open would not notice. The line is not touched.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = ProblemOfOpenError(path, errno);
        if (why->kind == PortProblem::Kind::Busy && holder.state == LockHolder::State::Stale) {
            why->kind = PortProblem::Kind::LeftOver;
            why->holder = holder;
        }
        return false;
    }
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        *why = ProblemOf(PortProblem::Kind::NotATerminal, path);
        close(fd);
        return false;
    }
    const bool leftOver = holder.state == LockHolder::State::Stale;
    const bool isFree = (exclusive == 0 || leftOver) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (!isFree) {
        *why = ProblemOf(PortProblem::Kind::Busy, path);
    }
    return isFree;
}

}  // namespace quorvane
