#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/FrameType.h"
#include "sim/SimFaults.h"
#include "sim/SimRequest.h"

namespace quorvane {

// Capacities of a device description; the parser refuses anything larger.
inline constexpr int kSimMaxModules = 200;
inline constexpr int kSimMaxTextLength = 255;
inline constexpr int kSimMaxRules = 256;
inline constexpr int kSimMaxEntries = 64;
inline constexpr int kSimMaxLineLength = 1024;
inline constexpr int kSimMaxDelayMs = 60000;
inline constexpr int kSimMaxTimes = 1000000;
inline constexpr int kSimModelWidth = 16;
inline constexpr int kSimHardwareWidth = 7;
inline constexpr int kSimVersionWidth = 7;
inline constexpr int kSimCpuWidth = 8;

// One module of the simulated device and the identity it reports.
struct SimModule {
    uint8_t mid[kMaxAddressLength] = {};
    int midLength = 0;
    std::string model;
    std::string hardware;
    std::string version;         // 3 characters and a 4-character release, e.g. "V12R000"
    std::string upgradeVersion;  // same form
    std::string cpu;
    int line = 0;  // where the module was described, for later error messages
};

// One text a scripted reply carries: for notify its last flag, for delay-notify the delay byte.
struct SimScriptEntry {
    uint8_t value = 0;
    std::string text;
};

// How the device answers the next requests of one type. Rules of a type are used in the order
// they were written; once a rule has answered `times` requests the next one takes over, and
// when none is left the device answers normally.
struct SimRule {
    SimRequest request = SimRequest::Enumerate;
    bool hasStatus = false;
    uint8_t status = 0;
    bool silent = false;
    bool corruptChecksum = false;
    bool wrongModule = false;
    bool wrongPacket = false;
    int delayMs = 0;
    int times = 1;      // 0: every request from then on
    uint8_t style = 0;  // warning answer style
    std::vector<SimScriptEntry> entries;
    int line = 0;
};

// The description of one simulated device, normally read from a small text file (FormatHelp).
struct SimConfig {
    std::string name = "Simulated device";
    uint8_t kind = 0;
    uint8_t addressLength = 1;  // as announced; see AddressLength()
    uint8_t protocol = 0;
    uint8_t netFlags = 0;
    bool echo = false;
    bool pace = false;
    bool announceAddress = false;  // a gratuitous ARP once a new address is taken
    int baud = 38400;              // pacing rate when the line's own rate cannot be read
    int idsPerPacket = 0;          // module addresses per Get Module IDs packet; 0: all in one
    // The datagram side, unkind by default as devices in the field are: answers leave from a
    // port of the system's choice, and a device of network mode 1 answers by broadcast until
    // it is given an address.
    bool answerFromDevicePort = false;
    bool broadcastUntilAssigned = true;
    // A host at this address that forges "accepted" answers to every Upgrade Code and
    // Disconnect request the device hears; empty: none.
    std::string spoofFrom;
    std::vector<SimModule> modules;
    std::vector<SimRule> rules;
    SimFaultConfig faults;

    // The address length requests to this device use: 1 for a single-module device.
    int AddressLength() const { return kind <= 1 ? 1 : addressLength; }

    // Parses a device description. On failure error holds "line N: what is wrong" and config
    // is left unchanged.
    static bool Parse(const std::string& text, SimConfig* config, std::string* error);
    // Reads and parses a file.
    static bool Load(const std::string& path, SimConfig* config, std::string* error);
    // The description of the format, for --help.
    static const char* FormatHelp();
};

}  // namespace quorvane
