#include "cli/RunCommand.h"

#include <memory>

#include "cli/ConsoleSessionView.h"
#include "cli/InterruptGuard.h"
#include "cli/InterruptibleRun.h"
#include "cli/RoadOwner.h"
#include "cli/TransferSize.h"
#include "cli/WizardRunCommand.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "platform/StringTable.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"

namespace quorvane {

namespace {

constexpr int kExitFailure = 1;

constexpr int kMsgSearchInterrupted = 9532;
constexpr int kMsgUpgradeInterrupted = 9560;

}  // namespace

int RunRunCommand(const CliOptions& options, Console& console, const std::string& logDir) {
    if (options.wizard) {
        return RunWizardRunCommand(options, console, logDir);
    }
    InterruptGuard interrupt;
    CMessageLoop loop;
    RoadOwner owner(console);
    LoopWindow window(loop, owner);
    ConsoleSessionView view(console);
    // The session's tables are large; they live on the heap. The road goes first, so that its
    // job is gone before the session's links and tables are.
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Standard, view);
    session->OpenLog(logDir);
    auto road = std::make_unique<CStandardRoad>(*session, window);
    owner.ForwardTo(road.get());
    owner.onModuleBusy = [&](int module) { ShowTransferSize(console, *session, module); };
    road->SetSkipVersionCheck(options.noVersionCheck);

    if (options.files.empty() || !road->Start(options.files.front()) ||
        road->GetState() == CStandardRoad::State::NoDevice) {
        return kExitFailure;
    }

    const bool searchCancelled = RunUntilDoneOrInterrupted(
        loop, console, kMsgSearchInterrupted, [&] { session->CancelSearch(); },
        [&] { return road->GetState() != CStandardRoad::State::Searching; });
    session->JoinSearch();
    // "Upgrade" is pressed as soon as it is enabled; a search cut short by Ctrl-C ends the run.
    if (searchCancelled || InterruptGuard::Interrupted() || !road->StartUpgrade()) {
        return kExitFailure;
    }

    RunUntilDoneOrInterrupted(
        loop, console, kMsgUpgradeInterrupted, [&] { road->ConfirmCancel(); },
        [&] { return !road->IsUpgrading(); });
    road->JoinJob();
    const int result = road->JobResult();
    return result >= 0 && result <= 2 ? result : kExitFailure;
}

}  // namespace quorvane
