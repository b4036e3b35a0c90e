#pragma once

#include <string>

namespace quorvane {

// The program's version string of that name ("CompanyName", "FileDescription", "FileVersion",
// "LegalCopyright", "LegalTrademarks", "ProductName", "ProductVersion"), compiled in from
// res/VersionStrings.inc.in; false, and value untouched, for a name it does not have.
bool QueryVersionString(const std::string& name, std::string* value);

}  // namespace quorvane
