#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/Console.h"

namespace quorvane {

// quorvane-cli run WORKSHEET --wizard: the upgrade wizard's road over the worksheet
// (options.files[0], a full path), as if "Next >" were pressed on the welcome page and, once the
// device list is filled, on the device page: the automatic sequence (worksheet, Load & Test, the
// serial port scan over every listed port or the datagram link, the search), automatic pairing
// and the upgrade, all in coded messages, then the finish line. --no-version-check is the
// unchecked "Check Firmware Version" box.
//
// Ctrl-C during the upgrade cancels it as the stop warning's Yes would, without the question,
// and waits for the job's end; before the upgrade it stops the search and ends the run, as the
// window's close box does.
//
// Exit status: the finish page's result (0 upgraded, 1 failed, 2 canceled), or 1 when the run
// ended before the finish page.
int RunWizardRunCommand(const CliOptions& options, Console& console, const std::string& logDir);

}  // namespace quorvane
