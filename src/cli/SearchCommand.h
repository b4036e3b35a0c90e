#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/Console.h"

namespace quorvane {

// quorvane-cli search: opens the chosen link as the Advanced dialog does, runs a device search
// with the main thread as its owner, and prints one line per module in table order: model
// name, MID text, version text and CPU type, as the dialog's module list shows them, joined
// by TAB. Status lines go to standard output and, those logged, to the log in logDir. Exit
// status 0 when the search ended with modules, else 1. Ctrl-C cancels the search and waits for
// its end.
int RunSearchCommand(const CliOptions& options, Console& console, const std::string& logDir);

}  // namespace quorvane
