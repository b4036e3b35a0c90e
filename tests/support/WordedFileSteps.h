#pragma once

#include <string>
#include <string_view>

#include "files/FileRecord.h"
#include "files/UpgradeFile.h"
#include "files/Worksheet.h"
#include "session/DialogStyle.h"
#include "session/MessagePolicy.h"
#include "session/StatusReporter.h"

namespace quorvane::test {

// The file and worksheet operations run with the rules of a dialog style and worded by its
// message policy through reporter, as a session of that style runs them with its own policy.

// The message for a record whose ReadFileStatus failed: a status line (advanced), a box
// (standard) or a coded status line (wizard).
void ReportFileStatusError(const FileRecord& file, DialogStyle style, StatusReporter& reporter);

// The header check; a failure is reported (as a coded line in the wizard) and gives false.
bool CheckFileHeader(FileRecord& file, DialogStyle style, StatusReporter& reporter);

// Load & Test of one record with the lines, boxes and codes of the dialog's style.
FileTestResult LoadAndTestFile(FileRecord& file, DialogStyle style, StatusReporter& reporter);

// Load & Test over the file table. How the dialogs differ:
// - advanced: every file is tested; the result is true when none of them failed;
// - standard: a failed header check goes on with the next file and leaves the result alone; a
//   failed full test shows a box and ends the run with false;
// - wizard: no per-file lines; the first failure of either kind ends the run with false and
//   its coded line.
bool LoadAndTest(FileTable& files, DialogStyle style, StatusReporter& reporter);

// Worksheet parse and load: the advanced dialog goes on reading after a file that does not open
// or does not fit, the others stop there with false; the wizard does not remember the
// worksheet's file name.
bool ParseWorksheet(std::string_view text, WorksheetSettings& settings, FileTable& files,
                    DialogStyle style, StatusReporter& reporter,
                    const WorksheetLoadSteps& steps = {});
bool LoadWorksheet(const std::string& path, FileTable& files, WorksheetSettings& settings,
                   DialogStyle style, StatusReporter& reporter,
                   const WorksheetLoadSteps& steps = {});

}  // namespace quorvane::test
