#pragma once

#include <memory>
#include <string>

#include "ui/DialogServices.h"

namespace quorvane {

// The upgrade wizard as the program's start uses it: made with no parent when a worksheet is
// named, then shown modally with the log directory, the worksheet's full path and whether
// "Quorvane.ini" was absent, or dropped unshown.
class StartupWizard {
public:
    virtual ~StartupWizard() = default;

    virtual void Run(const std::string& logDirectory, const std::string& worksheet,
                     bool iniAbsent) = 0;
};

// The program's wizard dialog with the program's dialog services.
std::unique_ptr<StartupWizard> MakeStartupWizard(DialogServices& services);

}  // namespace quorvane
