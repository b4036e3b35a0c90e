#pragma once

#include <string>
#include <vector>

#include "cli/Console.h"

namespace quorvane {

// quorvane-cli test: the Advanced dialog's "Add..." with the named upgrade files (a relative
// name is taken from the current directory), then its Load & Test, with the dialog's status
// lines on standard output and, all of them logged, in the log in logDir (which the tool's
// start has created). Exit status 0 when every named file passed, else 1.
int RunTestCommand(const std::vector<std::string>& files, Console& console,
                   const std::string& logDir);

}  // namespace quorvane
