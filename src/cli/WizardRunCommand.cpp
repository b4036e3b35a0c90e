#include "cli/WizardRunCommand.h"

#include <memory>

#include "cli/ConsoleSessionView.h"
#include "cli/InterruptGuard.h"
#include "cli/InterruptibleRun.h"
#include "cli/RoadOwner.h"
#include "cli/TransferSize.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "session/CUpgradeSession.h"
#include "session/CWizardRoad.h"
#include "session/WizardView.h"

namespace quorvane {

namespace {

constexpr int kExitFailure = 1;

constexpr int kMsgSearchInterrupted = 9532;
constexpr int kMsgUpgradeInterrupted = 9560;

// A console has no pages or lists; the road's state is read where the run needs it.
class ConsoleWizardView : public WizardView {
public:
    void PageChanged() override {}
    void DeviceListChanged() override {}
    void RepaintDeviceList() override {}
    void ShowModuleRow(int) override {}
    void EndDialog(bool) override {}
};

}  // namespace

int RunWizardRunCommand(const CliOptions& options, Console& console, const std::string& logDir) {
    if (options.files.empty()) {
        return kExitFailure;
    }
    InterruptGuard interrupt;
    CMessageLoop loop;
    RoadOwner owner(console);
    LoopWindow window(loop, owner);
    ConsoleSessionView view(console);
    ConsoleWizardView pages;
    // The session's tables are large; they live on the heap. The road goes first, so that its
    // job is gone before the session's links and tables are.
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Wizard, view);
    auto road = std::make_unique<CWizardRoad>(*session, window, pages);
    owner.ForwardTo(road.get());
    owner.onModuleBusy = [&](int module) { ShowTransferSize(console, *session, module); };
    owner.onTimer = [&road](int id) { road->OnTimer(id); };
    road->SetLogDirectory(logDir);
    road->SetWorksheetPath(options.files.front());
    road->SetIniAbsent(true);
    road->Initialise();
    road->SetCheckFirmwareVersion(!options.noVersionCheck);

    // "Next >" on the welcome page: the automatic sequence and its search.
    road->Next();
    // Ctrl-C during the search acts like the close box.
    RunUntilDoneOrInterrupted(
        loop, console, kMsgSearchInterrupted,
        [&] {
            if (road->Busy()) {
                road->Close();
            }
        },
        [&] { return road->Ended() || !road->Busy(); });
    session->JoinSearch();
    if (road->Ended() || InterruptGuard::Interrupted()) {
        return kExitFailure;
    }

    // "Next >" on the device page, once the search has filled the device list.
    if (road->GetPage() == CWizardRoad::Page::Devices) {
        road->Next();
    }
    RunUntilDoneOrInterrupted(
        loop, console, kMsgUpgradeInterrupted, [&] { road->ConfirmCancel(); },
        [&] { return !road->IsUpgrading(); });
    road->JoinJob();
    const int result = road->FinishResult();
    return result >= 0 && result <= 2 ? result : kExitFailure;
}

}  // namespace quorvane
