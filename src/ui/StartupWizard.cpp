/*
 * Puts the upgrade wizard dialog behind the StartupWizard interface, building it with the wrapper
 * and showing it modally on Run.
 */
#include "ui/StartupWizard.h"

#include "ui/CAboutDlg.h"
#include "ui/CUpgradeWizardDlg.h"

namespace quorvane {

namespace {

class QtStartupWizard : public StartupWizard {
public:
    explicit QtStartupWizard(DialogServices& services) : dialog_(services) {
        dialog_.SetShowAbout([](QWidget* parent) {
            // Built for each showing and destroyed once exec returns.
            CAboutDlg about(parent);
            about.exec();
        });
    }

    void Run(const std::string& logDirectory, const std::string& worksheet,
             bool iniAbsent) override {
        // exec blocks until the dialog closes, so the values must be set before it.
        dialog_.SetLogDirectory(logDirectory);
        dialog_.SetWorksheetPath(worksheet);
        dialog_.SetIniAbsent(iniAbsent);
        dialog_.exec();
    }

private:
    CUpgradeWizardDlg dialog_;
};

}  // namespace

std::unique_ptr<StartupWizard> MakeStartupWizard(DialogServices& services) {
    return std::make_unique<QtStartupWizard>(services);
}

}  // namespace quorvane
