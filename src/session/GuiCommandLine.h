#pragma once

#include <string>
#include <vector>

#include "platform/OptionTable.h"

namespace quorvane {

// The graphical program's own options, taken out of its command line before the start-up
// reads the rest (the worksheet and the switches it knows).
struct GuiCommandLine {
    bool help = false;
    bool version = false;
    // --from-desktop: the worksheet's directory becomes the current directory, so that a
    // worksheet opened from the file manager has its agreement text and its log beside it.
    bool fromDesktop = false;
    // Every other argument, in order.
    std::vector<std::string> rest;

    static GuiCommandLine Parse(const std::vector<std::string>& args);
};

// What quorvane's --help and manual page say; the same table parses its options.
const ProgramDoc& GuiProgramDoc();

// For --from-desktop: the directory to make current for the worksheet named in args (as the
// start-up reads them), taken against currentDirectory; empty when args name no worksheet.
std::string WorksheetDirectory(const std::vector<std::string>& args,
                               const std::string& currentDirectory);

}  // namespace quorvane
