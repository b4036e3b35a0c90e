#include "cli/SearchCommand.h"

#include <memory>

#include "cli/ConsoleSessionView.h"
#include "cli/InterruptGuard.h"
#include "cli/InterruptibleRun.h"
#include "cli/RoadOwner.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"
#include "session/CUpgradeSession.h"

namespace quorvane {

namespace {

constexpr int kMsgSearchNotStarted = 9531;
constexpr int kMsgInterrupted = 9532;

// The module-list row of a module, its columns joined by TAB.
std::string ModuleRowText(const ModuleInfo& module) {
    return module.ModelText() + "\t" + MidText(module.mid, module.addressLength) + "\t" +
           module.VersionText() + "\t" + ShownText(module.cpuType);
}

}  // namespace

int RunSearchCommand(const CliOptions& options, Console& console, const std::string& logDir) {
    InterruptGuard interrupt;
    CMessageLoop loop;
    RoadOwner owner(console);
    LoopWindow window(loop, owner);
    ConsoleSessionView view(console);
    // The session's tables are large; they live on the heap. Its boxes and lines are the
    // Standard dialog's, as they were when the tool wired the search itself.
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Standard, view);
    session->OpenLog(logDir);
    owner.ForwardTo(session.get());

    session->ApplySettings(options.settings);
    const bool useSerial = options.settings.useSerial != 0;
    if (!session->OpenSelectedLink()) {
        return 1;
    }
    if (useSerial) {
        session->ClearSerialEnumerate();
    } else {
        session->ClearDatagramEnumerate();
    }
    // The address for a device that needs one goes only with the datagram link; none given:
    // the first free one is looked for.
    const std::string requested = useSerial ? std::string() : options.ipAddress;
    if (!session->StartSearch(window, false, useSerial, requested)) {
        console.Say(LoadString(kMsgSearchNotStarted));
        return 1;
    }

    RunUntilDoneOrInterrupted(
        loop, console, kMsgInterrupted, [&] { session->CancelSearch(); },
        [&] { return owner.SearchEnded(); });
    session->JoinSearch();
    session->CloseLinks();

    const ModuleTable& modules = session->Modules();
    if (!owner.SearchComplete() || modules.count == 0) {
        return 1;
    }
    for (int i = 0; i < modules.count; ++i) {
        console.PrintLine(ModuleRowText(modules[i]));
    }
    return 0;
}

}  // namespace quorvane
