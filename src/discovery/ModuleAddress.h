#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// A module's address: the first L bytes are its MID chain from the master down; the rest are
// not used.
struct ModuleAddress {
    uint8_t mid[6] = {};
};

// The MID text of an address: its first length bytes written "%03d" and joined by "-".
std::string MidText(const uint8_t* mid, int length);

}  // namespace quorvane
