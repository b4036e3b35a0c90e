#pragma once

#include <string>

namespace quorvane {

// The full path of the running program's file; empty when the system cannot tell.
std::string ProgramPath();
// The directory that holds the running program's file; empty when unknown.
std::string ProgramDirectory();

}  // namespace quorvane
