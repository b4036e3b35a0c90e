#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "session/DailyPassword.h"
#include "session/StartupSequence.h"
#include "ui/DialogServices.h"
#include "ui/StartupWizard.h"
#include "ui/UpgradeDialogRunner.h"

namespace quorvane {

class CLauncherDlg;
class CPasswordDlg;

// The application object: runs the start-up sequence (session/StartupSequence.h) with the Qt
// dialogs. It holds the single-instance lock from the start until it is destroyed, and shows
// the wizard, or the password dialog and the launcher, modally; the program ends when that
// dialog closes. Make it after the QApplication, on the GUI thread.
class CUpgradeApp : public StartupHost {
public:
    using WizardFactory = std::function<std::unique_ptr<StartupWizard>(DialogServices&)>;

    explicit CUpgradeApp(DialogServices& services);
    ~CUpgradeApp() override;
    CUpgradeApp(const CUpgradeApp&) = delete;
    CUpgradeApp& operator=(const CUpgradeApp&) = delete;

    // The start: args without the program's name; returns the program's exit status (0 when an
    // interface ran or none was to be shown, 1 when the start was refused).
    int Run(const std::vector<std::string>& args);

    // Replacements for tests: the password's clock, the wizard, the launcher's upgrade
    // dialogs (null: the real ones).
    void SetPasswordClock(DailyPassword::Clock clock) { clock_ = clock; }
    void SetWizardFactory(WizardFactory factory) { wizardFactory_ = std::move(factory); }
    void SetUpgradeDialogRunner(UpgradeDialogRunner* runner) { runner_ = runner; }

    // StartupHost.
    void ShowErrorBox(const std::string& text) override;
    void MakeWizard() override;
    void RunWizard(const std::string& logDirectory, const std::string& worksheet,
                   bool iniAbsent) override;
    void DropWizard() override;
    void MakeLauncher() override;
    void MakePasswordDialog() override;
    bool RunPasswordDialog() override;
    void RunLauncher() override;

private:
    DialogServices& services_;
    DailyPassword::Clock clock_ = GetLocalTime;
    WizardFactory wizardFactory_ = MakeStartupWizard;
    UpgradeDialogRunner* runner_ = nullptr;
    std::unique_ptr<UpgradeDialogRunner> realRunner_;
    SingleInstance instance_;
    std::unique_ptr<StartupWizard> wizard_;
    std::unique_ptr<CLauncherDlg> launcher_;
    std::unique_ptr<CPasswordDlg> password_;
};

}  // namespace quorvane
