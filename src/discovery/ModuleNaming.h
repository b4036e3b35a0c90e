#pragma once

#include <cstdint>
#include <string>

#include "discovery/ModuleInfo.h"

namespace quorvane {

// True when the selected device names its modules by hardware module string only: kind 2 or 3
// without bit 5 (0x20) of its protocol byte. Messages that exist in a short and a long form
// choose by the same rule.
bool UsesShortNaming(uint8_t kind, uint8_t protoByte);

// The name a module is shown by, with the selected device's kind and protocol byte:
// "hardware : MID" (short naming), "model : MID" (no hardware module string) or
// "model (hardware) : MID".
std::string ModuleDisplayName(const ModuleInfo& module, uint8_t kind, uint8_t protoByte);

}  // namespace quorvane
