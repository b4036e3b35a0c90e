#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "discovery/ModuleInfo.h"
#include "files/FileRecord.h"

namespace quorvane {

// The texts of the Advanced dialog's three lists, row by row.

// The file list's name column: the full path, or the name alone.
std::string FileNameText(const FileRecord& file, bool fullPath);
// "%d KB" with the size rounded up to whole kilobytes (0 bytes are 0 KB, 1 byte is 1 KB).
std::string FileSizeText(int32_t size);
// The modification time on the local clock as "month/day/year hour:minute AM" or "... PM",
// without leading zeros: hours 0 to 11 are AM as they are (midnight is 0), 12 is 12 PM, 13 to
// 23 are PM less 12.
std::string FileDateText(std::time_t modified);

// The module list's four columns.
struct ModuleRowTexts {
    std::string model;    // "%s (%s)" with model and hardware module, or the model alone
    std::string mid;      // the MID text
    std::string version;  // "Ver %c.%c.%c%c%c"
    std::string cpu;      // the CPU type
};
ModuleRowTexts ModuleRow(const ModuleInfo& module);

// The match list's two columns.
struct MatchRowTexts {
    std::string file;    // the file's path or name
    std::string device;  // "%s (%s) %s" with model, hardware module and MID text
};
MatchRowTexts MatchRow(const FileRecord& file, const ModuleInfo& module, bool fullPath);

}  // namespace quorvane
