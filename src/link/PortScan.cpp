/*
 * Finds the serial ports of the machine, or reads them from a user's list, and gives them COM
 * names. A scan goes through the tty class directory first and through the device directory only
 * when that yields nothing; both ways share the same exclusions and end in NumberInOrder, which
 * sorts through OrderKey before it numbers. A parsed list instead keeps the numbers and order that
 * were written. ReadUsbFacts works apart from the scan, climbing from one port to the USB device
 * above it. Nothing here opens a port or keeps state between calls.
 */
#include "link/PortScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kHighestComNumber = 256;
// Counts the directories looked into, the starting one included.
constexpr int kUsbSearchDepth = 4;
constexpr int kWarnMalformedEntry = 11320;
constexpr int kWarnDuplicateEntry = 11321;

// Blank text must return early, because substr would throw on a start of npos.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// An empty tail is not a number, so "COM" and plain "tty" both fail here.
bool AllDigits(const std::string& text, size_t from) {
    if (from >= text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The first line of a small attribute file; false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string* out) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::getline(in, *out);
    // An empty file counts as read and leaves *out empty; only a real read error fails.
    return !in.bad();
}

// The names come in no particular order, and a directory that cannot be opened looks like an empty
// one.
std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    return names;
}

// A USB device names itself: a control character in its strings (a TAB among them) is shown
// escaped, so that it can neither steer the terminal nor shift a column.
std::string Visible(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20, and UTF-8 text would
        // be escaped. A TAB (0x09) becomes the four characters \x09.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Digits must follow "tty" directly: tty1 matches, ttyS1 does not.
bool IsVirtualTerminal(const std::string& name) {
    return name == "tty" || name == "console" || name == "ptmx" ||
           (name.rfind("tty", 0) == 0 && AllDigits(name, 3));
}

// The ports that carry the kernel's console: the utility must never reconfigure them.
std::set<std::string> ConsoleNames(const std::string& ttyClass) {
    std::set<std::string> names;
    // The file holds names separated by blanks; if it is missing, the set stays empty and excludes
    // nothing.
    std::ifstream in(ttyClass + "/console/active");
    std::string name;
    while (in >> name) {
        names.insert(name);
    }
    return names;
}

// A serial-core port whose type is 0 (unknown) has no UART behind it. Ports without the
// attribute (USB, ACM) are kept.
bool HasUnknownType(const std::string& ttyClass, const std::string& name) {
    std::string type;
    if (!ReadAttribute(ttyClass + "/" + name + "/type", &type)) {
        return false;
    }
    type = Trim(type);
    return type == "0";
}

// Comparing the number before the name puts ttyS2 ahead of ttyS10, which plain text order would
// not. The full name comes last to separate equal numbers such as ttyS1 and ttyS01, so that
// different names never tie.
struct OrderKey {
    int group;           // ttyS, ttyUSB, ttyACM, others
    std::string prefix;  // the name without its number
    long number;         // -1 without a number
    std::string name;

    bool operator<(const OrderKey& other) const {
        if (group != other.group) {
            return group < other.group;
        }
        if (prefix != other.prefix) {
            return prefix < other.prefix;
        }
        if (number != other.number) {
            return number < other.number;
        }
        return name < other.name;
    }
};

// Splits off the digits at the end: ttyUSB10 gives prefix ttyUSB, number 10 and group 1, while a
// name without final digits gets number -1 and sorts ahead of its numbered siblings.
OrderKey KeyOf(const std::string& name) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    OrderKey key;
    key.prefix = name.substr(0, digits);
    const std::string tail = name.substr(digits);
    // Nine digits fit a long; longer numbers sort as the largest.
    key.number = tail.empty() ? -1 : (tail.size() > 9 ? 999999999L : std::stol(tail));
    key.name = name;
    if (key.prefix == "ttyS") {
        key.group = 0;
    } else if (key.prefix == "ttyUSB") {
        key.group = 1;
    } else if (key.prefix == "ttyACM") {
        key.group = 2;
    } else {
        key.group = 3;
    }
    return key;
}

// The number is the place in the sorted list, not the device's own: ttyUSB0, ttyS10 and ttyS2
// become COM3, COM2 and COM1. A port that appears or goes therefore shifts the names of those
// after it.
std::vector<PortEntry> NumberInOrder(std::vector<std::string> names, const std::string& devRoot) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return KeyOf(a) < KeyOf(b); });
    std::vector<PortEntry> ports;
    for (const std::string& name : names) {
        ports.push_back({"COM" + std::to_string(ports.size() + 1), devRoot + "/" + name});
    }
    return ports;
}

bool Excluded(const std::string& ttyClass, const std::set<std::string>& consoles,
              const std::string& name) {
    // The tests on the name alone come first, so that the attribute file is read only for names
    // that pass them.
    return IsVirtualTerminal(name) || consoles.count(name) != 0 || HasUnknownType(ttyClass, name);
}

}  // namespace

int ComNumber(const std::string& name) {
    if (name.size() < 4 || !AllDigits(name, 3)) {
        return 0;
    }
    for (size_t i = 0; i < 3; ++i) {
        // Setting bit 0x20 lowers a capital letter; for c, o and m no other character than the two
        // cases gives a match.
        const char c = static_cast<char>(name[i] | 0x20);
        if (c != "com"[i]) {
            return 0;
        }
    }
    const std::string digits = name.substr(3);
    // Leading zeros are allowed; anything longer than three significant digits is out of range.
    const size_t significant = digits.find_first_not_of('0');
    // No significant digit means the number is zero. The limit of three also keeps stoi from
    // overflowing: COM007 gives 7, COM0256 gives 256, COM257 passes here and is refused below.
    if (significant == std::string::npos || digits.size() - significant > 3) {
        return 0;
    }
    const int number = std::stoi(digits.substr(significant));
    return number <= kHighestComNumber ? number : 0;
}

// The first entry of a number wins. From "COM3=/dev/ttyS0,com03=/dev/ttyS1,COM5" only the first is
// kept; the second is reported as a duplicate and the third as malformed.
std::vector<PortEntry> ParsePortList(const std::string& text, std::vector<std::string>* warnings) {
    std::vector<PortEntry> ports;
    std::set<int> seen;
    std::stringstream entries(text);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        if (Trim(entry).empty()) {
            continue;
        }
        // Only the first "=" divides the entry, so a path may contain another one, but no comma.
        const size_t equals = entry.find('=');
        const int number =
            equals == std::string::npos ? 0 : ComNumber(Trim(entry.substr(0, equals)));
        const std::string path = equals == std::string::npos ? "" : Trim(entry.substr(equals + 1));
        if (number == 0 || path.empty()) {
            if (warnings != nullptr) {
                warnings->push_back(FormatText(LoadString(kWarnMalformedEntry), entry.c_str()));
            }
            continue;
        }
        // Reached only by well-formed entries, so a broken "COM3=" does not use up the number for
        // a later one.
        if (!seen.insert(number).second) {
            if (warnings != nullptr) {
                warnings->push_back(
                    FormatText(LoadString(kWarnDuplicateEntry), entry.c_str(), number));
            }
            continue;
        }
        // The name is rebuilt from the number, so "com03" is listed as COM3.
        ports.push_back({"COM" + std::to_string(number), path});
    }
    return ports;
}

UsbPortFacts ReadUsbFacts(const std::string& ttyClass, const std::string& devicePath) {
    UsbPortFacts facts;
    char resolved[PATH_MAX];
    // The result is copied into a string here because the buffer is used again below. A path that
    // cannot be resolved is taken as written.
    const std::string device =
        realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    const std::string name = device.substr(device.find_last_of('/') + 1);
    if (name.empty() ||
        realpath((ttyClass + "/" + name + "/device").c_str(), resolved) == nullptr) {
        return facts;
    }
    // A ttyUSB port sits below its interface, a ttyACM port is the interface: the USB device
    // that carries the strings is a few levels up, and it alone has idVendor.
    std::string dir = resolved;
    // For a ttyUSB port, level 0 is the port's own directory, level 1 the interface and level 2
    // the USB device. The size test ends the climb at the root.
    for (int level = 0; level < kUsbSearchDepth && dir.size() > 1; ++level) {
        std::string vendor;
        if (ReadAttribute(dir + "/idVendor", &vendor)) {
            // The results are ignored on purpose: an attribute that is missing leaves its field
            // empty.
            ReadAttribute(dir + "/product", &facts.product);
            ReadAttribute(dir + "/manufacturer", &facts.manufacturer);
            ReadAttribute(dir + "/serial", &facts.serial);
            // Trimming must come before escaping, since an escaped TAB at the end would no longer
            // be trimmed.
            facts.product = Visible(Trim(facts.product));
            facts.manufacturer = Visible(Trim(facts.manufacturer));
            facts.serial = Visible(Trim(facts.serial));
            break;
        }
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return facts;
}

std::vector<PortEntry> ScanSysfsPorts(const std::string& ttyClass, const std::string& devRoot) {
    const std::set<std::string> consoles = ConsoleNames(ttyClass);
    std::vector<std::string> names;
    for (const std::string& name : DirectoryNames(ttyClass)) {
        struct stat device {};
        // stat follows the link, so a dangling "device" link drops the port as a missing one does.
        if (stat((ttyClass + "/" + name + "/device").c_str(), &device) != 0) {
            continue;
        }
        if (!Excluded(ttyClass, consoles, name)) {
            names.push_back(name);
        }
    }
    return NumberInOrder(names, devRoot);
}

std::vector<PortEntry> GlobDevicePorts(const std::string& ttyClass, const std::string& devRoot) {
    const std::set<std::string> consoles = ConsoleNames(ttyClass);
    std::vector<std::string> names;
    for (const std::string& name : DirectoryNames(devRoot)) {
        const OrderKey key = KeyOf(name);
        // The device directory holds much besides ports, so unlike the sysfs scan this one takes
        // only the three known groups, and only with a number.
        if (key.group > 2 || key.number < 0 || Excluded(ttyClass, consoles, name)) {
            continue;
        }
        // Only looked at, never opened: opening a port can change its modem lines.
        struct stat node {};
        if (stat((devRoot + "/" + name).c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
            names.push_back(name);
        }
    }
    return NumberInOrder(names, devRoot);
}

std::vector<PortEntry> ScanSerialPorts(const std::string& ttyClass, const std::string& devRoot) {
    std::vector<PortEntry> ports = ScanSysfsPorts(ttyClass, devRoot);
    // Also true when every sysfs port was excluded; the fallback applies the same exclusions
    // again.
    if (ports.empty()) {
        ports = GlobDevicePorts(ttyClass, devRoot);
    }
    return ports;
}

}  // namespace quorvane
