/*
 * Builds an upgrade dialog on the stack, sets its options, and blocks in exec until it ends.
 */
#include "ui/QtUpgradeDialogRunner.h"

#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/CStandardUpgradeDlg.h"

namespace quorvane {

void QtUpgradeDialogRunner::RunStandard(int checkFirmwareVersion, const std::string& logDirectory) {
    CStandardUpgradeDlg dialog(services_);
    dialog.SetCheckFirmwareVersion(checkFirmwareVersion);
    dialog.SetLogDirectory(logDirectory);
    dialog.exec();
}

void QtUpgradeDialogRunner::RunAdvanced(int checkFirmwareVersion, const std::string& logDirectory) {
    CAdvancedUpgradeDlg dialog(services_);
    // This dialog takes the opposite sense: 0 sets the skip option, and any other value clears it.
    dialog.SetSkipVersionCheck(checkFirmwareVersion == 0);
    dialog.SetLogDirectory(logDirectory);
    dialog.exec();
}

}  // namespace quorvane
