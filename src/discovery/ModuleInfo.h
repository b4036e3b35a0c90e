#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// One module's identity, from its Get Device Information reply, plus the matching state that
// the session keeps beside it.
struct ModuleInfo {
    char deviceName[25] = {};      // the chosen device's name
    char model[17] = {};           // payload bytes 0-15
    char hwModule[8] = {};         // payload bytes 16-22
    uint8_t mid[6] = {};           // the module's address, all six bytes
    int addressLength = 1;         // the chosen device's address length
    uint8_t deviceKind = 0;        // the chosen device's kind
    char fwVersion[4] = {};        // payload bytes 23-25
    char fwRelease[5] = {};        // payload bytes 26-29
    char upgradeVersion[4] = {};   // payload bytes 30-32
    char upgradeRelease[5] = {};   // payload bytes 33-36
    char cpuType[9] = {};          // payload bytes 37-44
    std::string address;           // dotted IPv4 address (datagram link)
    int port = 0;                  // UDP port (datagram link)
    int matchState = 0;            // row state bits kept by the session
    int matchedFiles = 0;          // number of match entries naming this module

    // "%s (%s)" from model and hardware module, or "%s" without a hardware module.
    std::string ModelText() const;
    // "Ver %c.%c.%c%c%c" from the firmware version parts.
    std::string VersionText() const;
};

}  // namespace quorvane
