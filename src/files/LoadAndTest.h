#pragma once

#include "files/DialogStyle.h"
#include "files/FileRecord.h"
#include "files/StatusReporter.h"

namespace quorvane {

// Load & Test over the file table in table order. Passed and matched files are skipped;
// untested and failed ones are tested (again). How the dialogs differ:
// - advanced: every file is tested; the result is true when none of them failed;
// - standard: a failed header check goes on with the next file and leaves the result alone; a
//   failed full test shows a box and ends the run with false;
// - wizard: no per-file lines; the first failure of either kind ends the run with false and
//   its coded line.
// A passed file becomes FilePassed in every style.
bool LoadAndTest(FileTable& files, DialogStyle style, StatusReporter& reporter);

}  // namespace quorvane
