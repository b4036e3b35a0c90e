#include "ui/QtUpgradeDialogRunner.h"

#include "platform/StringTable.h"
#include "ui/CAdvancedUpgradeDlg.h"

namespace quorvane {

namespace {

constexpr int kMsgDialogUnavailable = 10630;

}  // namespace

void QtUpgradeDialogRunner::RunStandard(int /*checkFirmwareVersion*/,
                                        const std::string& /*logDirectory*/) {
    services_.MessageBox(nullptr, FormatText(LoadString(kMsgDialogUnavailable), "Standard"), {},
                         BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
}

void QtUpgradeDialogRunner::RunAdvanced(int checkFirmwareVersion,
                                        const std::string& logDirectory) {
    CAdvancedUpgradeDlg dialog(services_);
    dialog.SetSkipVersionCheck(checkFirmwareVersion == 0);
    dialog.SetLogDirectory(logDirectory);
    dialog.exec();
}

}  // namespace quorvane
