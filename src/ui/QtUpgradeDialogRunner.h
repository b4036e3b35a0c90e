#pragma once

#include "ui/DialogServices.h"
#include "ui/UpgradeDialogRunner.h"

namespace quorvane {

// The real upgrade dialogs, CStandardUpgradeDlg and CAdvancedUpgradeDlg, with the program's
// dialog services.
class QtUpgradeDialogRunner : public UpgradeDialogRunner {
public:
    explicit QtUpgradeDialogRunner(DialogServices& services) : services_(services) {}

    void RunStandard(int checkFirmwareVersion, const std::string& logDirectory) override;
    void RunAdvanced(int checkFirmwareVersion, const std::string& logDirectory) override;

private:
    DialogServices& services_;
};

}  // namespace quorvane
