#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/FileRecord.h"
#include "files/WorksheetNotices.h"
#include "files/WorksheetSettings.h"

namespace quorvane {

// Worksheets are a few kilobytes; the bound only keeps a wrong file (a disk image, a log) from
// being taken into memory whole. A larger file is refused as a whole, never read in part, so
// that no "Data File" line is lost silently.
inline constexpr int64_t kMaxWorksheetBytes = 16 * 1024 * 1024;

// One "Data File" value taken apart: the file as written and the release texts.
//
// Release texts are 'R' and the 1st, 3rd and 4th characters of their field ("1.05" gives
// "R105"). A field shorter than four characters gives what it has, and '0' in place of each
// missing character: "1" gives "R100", an empty field "R000".
struct WorksheetFileEntry {
    std::string file;  // the text before the first comma, as written
    uint8_t releaseFlag = 0;
    char fwRelease[5] = "R000";
    char upgradeRelease[5] = "R000";
    uint8_t checkUpgradeVersion = 1;
};

// What a load must let the session do at its place in the load; each may be left empty.
struct WorksheetLoadSteps {
    // The worksheet has been opened and the file table is about to be emptied (the advanced
    // session removes every match entry here, since they index the old files, and empties its
    // file list).
    std::function<void()> emptyingFileTable;
    // The worksheet has been read and the settings are about to be reset (the session closes
    // the link that the old useSerial selects).
    std::function<void()> replacingSettings;
    // A record has been counted at this index of the file table.
    std::function<void(int index)> fileAdded;
};

// What differs between the dialogs in a load.
struct WorksheetRules {
    // Reading goes on after a file that does not open or does not fit (else it stops there
    // with false).
    bool goesOnAfterFailure = true;
    // The load remembers the worksheet's file name for the next choice of a worksheet.
    bool keepsFileName = true;
};

// A number of a worksheet line that its setting cannot mean, and the default used instead.
struct WorksheetValueOutOfRange {
    int line;         // counted from 1, blank lines included
    const char* key;  // as the key table writes it
    int32_t value;    // the number read
    SettingRange range;
    int32_t used;
};

// Takes a "Data File" value apart into its fields.
WorksheetFileEntry ParseWorksheetFileEntry(std::string_view value);

// The path of an entry as written, in POSIX form: '\' read as '/', and a name that does not
// begin with '/' as written (so also "\fw\a.ufd") taken from the worksheet's folder ("/" for
// the root directory, "" for the current one).
std::string WorksheetEntryPath(const std::string& folder, std::string_view file);

// Reads a worksheet's text line by line without touching any file: every setting line updates
// settings; every "Data File" line hands its value to onDataFile, in order. Reading stops when
// onDataFile returns false, and the result is then false. A number outside its setting's range
// sets the default and is handed to onOutOfRange. A UTF-8 byte-order mark before the first
// line is skipped.
bool ReadWorksheetLines(
    std::string_view text, WorksheetSettings& settings,
    const std::function<bool(std::string_view value)>& onDataFile,
    const std::function<void(const WorksheetValueOutOfRange&)>& onOutOfRange = {});

// Reads a worksheet's text into settings and appends a file record per "Data File" line to
// files, relative names taken from settings.worksheetFolder. A file that does not open, a
// duplicate path, a full table and a number out of its range are noticed as they come; reading
// goes on after a duplicate and an out-of-range number (whose default is used), and after the
// others as the rules say.
bool ParseWorksheet(std::string_view text, WorksheetSettings& settings, FileTable& files,
                    WorksheetNotices& notices, const WorksheetRules& rules,
                    const WorksheetLoadSteps& steps = {});

// Loads the worksheet at path (the file the view chose, or the wizard's command-line name):
// remembers where it came from, reads it, empties the file table, resets the settings and
// parses it. False when the load failed (with goesOnAfterFailure, only before the parse). A
// failure before the parse leaves the settings as they were, and the file table too when the
// worksheet did not open or is too large.
bool LoadWorksheet(const std::string& path, FileTable& files, WorksheetSettings& settings,
                   WorksheetNotices& notices, const WorksheetRules& rules,
                   const WorksheetLoadSteps& steps = {});

}  // namespace quorvane
