#pragma once

#include <string>

namespace quorvane {

// The full path of the running program's file; empty when the system cannot tell.
std::string ProgramPath();
// The directory that holds the running program's file; empty when unknown.
std::string ProgramDirectory();

// Where the package puts the program's data (<prefix>/share/quorvane) and its system-wide
// configuration (<sysconfdir>/quorvane), as the build's install prefix says.
std::string InstalledDataDirectory();
std::string SystemConfigDirectory();

// A data file looked for beside the program: path itself when it exists, else the file of
// that name in dataDirectory when that exists there, else path (so that a message names the
// first place looked at).
std::string BesideProgramOrIn(const std::string& path, const std::string& dataDirectory);

}  // namespace quorvane
