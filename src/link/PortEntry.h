#pragma once

#include <string>

namespace quorvane {

// The USB facts of a port, read from sysfs.
struct UsbPortFacts {
    std::string product;
    std::string manufacturer;
    std::string serial;
};

// One serial port of the PC, by identity: its COM name, the device that name opens and what
// sysfs tells about it. A port travels as this value from the listing to the open, so the list
// is read once per operation rather than again at every open.
struct PortEntry {
    std::string name;  // "COM1", "COM2", ...
    std::string path;  // "/dev/ttyUSB0", ...
    // Filled only where it is shown (ports --verbose): reading it costs a walk up sysfs.
    UsbPortFacts usb = {};
};

}  // namespace quorvane
