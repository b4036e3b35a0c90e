#include "ui/QtUpgradeDialogRunner.h"

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMsgDialogUnavailable = 10630;

}  // namespace

void QtUpgradeDialogRunner::RunStandard(int /*checkFirmwareVersion*/,
                                        const std::string& /*logDirectory*/) {
    services_.MessageBox(nullptr, FormatText(LoadString(kMsgDialogUnavailable), "Standard"), {},
                         BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
}

void QtUpgradeDialogRunner::RunAdvanced(int /*checkFirmwareVersion*/,
                                        const std::string& /*logDirectory*/) {
    services_.MessageBox(nullptr, FormatText(LoadString(kMsgDialogUnavailable), "Advanced"), {},
                         BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
}

}  // namespace quorvane
