#pragma once

#include <string>

#include "sim/SimConfig.h"

namespace quorvane::test {

// The simulator's configuration that description gives; a description the simulator refuses
// fails the test with the simulator's error.
SimConfig ParsedSimConfig(const std::string& description);

}  // namespace quorvane::test
