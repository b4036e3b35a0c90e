#pragma once

#include <string>
#include <vector>

#include "link/PortEnumeration.h"

namespace quorvane {

// The steps of ListSerialPorts, with the roots of sysfs and /dev as parameters so that the scan
// can run over a directory tree made for it.

// The entries of a QUORVANE_PORTS value: "COMn=PATH" separated by commas, in the order written.
// Entries without "=", with an empty path, a name that is not "COM" and a number, a number
// outside 1..256 or a COM name already listed are skipped, each with a warning for the user in
// warnings when it is given (empty entries, as after a trailing comma, are skipped silently).
std::vector<PortEntry> ParsePortList(const std::string& text,
                                     std::vector<std::string>* warnings = nullptr);

// The number of a name "COMn" ("com" in any case, then only digits), or 0 when it is none or
// outside 1..256.
int ComNumber(const std::string& name);

// The serial devices under ttyClass (normally /sys/class/tty) that have a "device" link, opened
// as devRoot/<name>; without virtual terminals, ports whose "type" attribute is 0 (no UART
// behind them) and the ports named in ttyClass/console/active. Ordered ttyS, ttyUSB, ttyACM,
// then the others, each by number, and named COM1, COM2, ... in that order.
std::vector<PortEntry> ScanSysfsPorts(const std::string& ttyClass, const std::string& devRoot);

// The fallback: devRoot/ttyS<n>, ttyUSB<n> and ttyACM<n> that are character devices, checked
// with stat alone, with the exclusions and order of ScanSysfsPorts as far as ttyClass tells them.
std::vector<PortEntry> GlobDevicePorts(const std::string& ttyClass, const std::string& devRoot);

// The product, manufacturer and serial number of the USB device behind devicePath (reached
// through links such as /dev/serial/by-id/... too), from the attributes of the nearest USB
// device above ttyClass/<name>/device; empty fields where there is none (a built-in UART, a
// pseudo-terminal) or the device lacks the attribute. Control characters in them are shown as
// "\x1b" and the like.
UsbPortFacts ReadUsbFacts(const std::string& ttyClass, const std::string& devicePath);

// ScanSysfsPorts, or GlobDevicePorts when that finds nothing.
std::vector<PortEntry> ScanSerialPorts(const std::string& ttyClass, const std::string& devRoot);

}  // namespace quorvane
