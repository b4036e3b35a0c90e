#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/Console.h"

namespace quorvane {

// quorvane-cli run WORKSHEET: the Standard dialog's road over the worksheet (options.files[0],
// a full path), with the console as the session's view: the worksheet, Load & Test, the serial
// auto-detection on COM1 to COM4 for a serial worksheet, the search, automatic pairing, and the
// upgrade, started as soon as "Upgrade" would be enabled. Status lines go to standard output
// and, those logged, to the log in logDir; boxes and questions to the console.
//
// Ctrl-C during the upgrade cancels it as the Cancel button's Yes would, without the question,
// and waits for the job's end; before the upgrade it cancels a running search and ends the run.
//
// Exit status: the job's result (0 every pair upgraded, 1 failures remain, 2 nothing upgraded),
// or 1 when a step before the upgrade failed or nothing was paired.
int RunRunCommand(const CliOptions& options, Console& console, const std::string& logDir);

}  // namespace quorvane
