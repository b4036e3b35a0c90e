#pragma once

#include <string>

#include "platform/SingleInstance.h"
#include "session/StartupCommand.h"

namespace quorvane {

// What the start-up asks of the windows: its error boxes and the dialogs of the two paths.
class StartupHost {
public:
    virtual ~StartupHost() = default;

    // A modal box with the error icon and no caption.
    virtual void ShowErrorBox(const std::string& text) = 0;

    // The wizard path: the wizard is made (with no parent) first, then shown modally with the
    // log directory, the worksheet's full path and whether "Quorvane.ini" was absent, or
    // dropped unshown when the worksheet cannot be opened.
    virtual void MakeWizard() = 0;
    virtual void RunWizard(const std::string& logDirectory, const std::string& worksheet,
                           bool iniAbsent) = 0;
    virtual void DropWizard() = 0;

    // The launcher path: making the launcher creates the log in the current directory and
    // reads the download links; then the password dialog is made. The password dialog's result
    // is true for OK with the right password.
    virtual void MakeLauncher() = 0;
    virtual void MakePasswordDialog() = 0;
    virtual bool RunPasswordDialog() = 0;
    virtual void RunLauncher() = 0;
};

// How a start ended; the program's exit status.
// Done: the interface ran and was closed, or there was none to show. Refused: another
// instance runs, the worksheet cannot be opened, or the password was wrong or cancelled.
enum class StartupResult { Done = 0, Refused = 1 };

// "Quorvane.ini" is looked for beside the program, in the current directory, and then where
// ConfigSearch says.
bool ConfigFilePresent(const std::string& programDirectory, const std::string& currentDirectory);

// The program's start: takes the single-instance lock and runs the wizard or, behind the
// password, the launcher. The lock stays held by the caller's SingleInstance until it goes.
class CStartupSequence {
public:
    CStartupSequence(StartupHost& host, SingleInstance& instance)
        : host_(host), instance_(instance) {}

    // currentDirectory: read at start; iniAbsent: the answer of ConfigFilePresent.
    StartupResult Run(const StartupCommand& command, const std::string& currentDirectory,
                      bool iniAbsent);

private:
    StartupResult RunWizardPath(const std::string& worksheet, const std::string& currentDirectory,
                                bool iniAbsent);
    StartupResult RunLauncherPath(bool iniAbsent);

    StartupHost& host_;
    SingleInstance& instance_;
};

}  // namespace quorvane
