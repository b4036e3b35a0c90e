#include "platform/SendingWindow.h"

namespace quorvane {

void SendingWindow::StatusText(std::string_view text, bool logIt) {
    Send([&text, &logIt](OwnerEvents& to) { to.StatusText(text, logIt); });
}

void SendingWindow::ProgressRange(int steps) {
    Send([&steps](OwnerEvents& to) { to.ProgressRange(steps); });
}

void SendingWindow::DiscoveryDone(bool complete) {
    Send([&complete](OwnerEvents& to) { to.DiscoveryDone(complete); });
}

void SendingWindow::UpgradeDone(int result) {
    Send([&result](OwnerEvents& to) { to.UpgradeDone(result); });
}

void SendingWindow::ModuleBusy(int module) {
    Send([&module](OwnerEvents& to) { to.ModuleBusy(module); });
}

void SendingWindow::ModuleSucceeded(int entry) {
    Send([&entry](OwnerEvents& to) { to.ModuleSucceeded(entry); });
}

void SendingWindow::ModuleFailed(int entry) {
    Send([&entry](OwnerEvents& to) { to.ModuleFailed(entry); });
}

void SendingWindow::ModuleIdle(int entry) {
    Send([&entry](OwnerEvents& to) { to.ModuleIdle(entry); });
}

}  // namespace quorvane
