#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// Capacity of a session's device, module-address, module-information, file and match tables.
inline constexpr int kTableCapacity = 200;

// One device that answered the search, built from its Enumerate reply.
struct DeviceEntry {
    uint8_t kind = 0;        // 0 or 1: single module; other values: master of several
    std::string address;     // dotted IPv4 address (datagram link only)
    int port = 0;            // UDP port (datagram link only)
    char name[25] = {};      // 24 characters and a terminating NUL, always written
    uint8_t addrLen = 1;     // module-address length L, 1 for a single-module device
    uint8_t protoByte = 0;   // protocol byte: upgrade variant and policy
    uint8_t netFlags = 0;    // network flags; bits 0-1 are the network mode

    // Bits 0-1 of the network flags: 0 unicast, 1 needs an address, 2 broadcast only.
    int NetworkMode() const { return netFlags & 3; }
};

}  // namespace quorvane
