#include "cli/SearchCommand.h"

#include <memory>

#include "cli/ConsoleOwner.h"
#include "cli/InterruptGuard.h"
#include "cli/InterruptibleRun.h"
#include "discovery/CDeviceSearch.h"
#include "discovery/DiscoveryTables.h"
#include "link/CSerialLink.h"
#include "link/CUdpLink.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"
#include "protocol/ReplyArea.h"

namespace quorvane {

namespace {

constexpr int kMsgOpenFailure = 4866;
constexpr int kMsgSocketFailure = 4880;
constexpr int kMsgSearchNotStarted = 9531;
constexpr int kMsgInterrupted = 9532;

// What one search works with. The members go in reverse order: the search (joined) before the
// tables it fills, the links (their receive threads stopped) before the area they file into.
struct SearchParts {
    ReplyArea area;
    CSerialLink serial;
    CUdpLink udp;
    DeviceTable devices;
    ModuleAddressTable modules;
    ModuleTable moduleInfo;
    CDeviceSearch search;
};

BoxStyle FailureBox() {
    BoxStyle style;
    style.icon = BoxIcon::Error;
    return style;
}

// Opens the link the settings select with the area attached; on failure shows the dialog's box.
bool OpenLink(const WorksheetSettings& settings, SearchParts& parts, ConsoleOwner& owner,
              Console& console) {
    if (settings.useSerial == 0) {
        parts.udp.SetReplyArea(&parts.area);
        if (!parts.udp.Open()) {
            console.Box(LoadString(kMsgSocketFailure), FailureBox());
            return false;
        }
        return true;
    }
    parts.serial.SetReplyArea(&parts.area);
    if (!parts.serial.Open(settings.comPort, BaudRateOf(settings.baudIndex),
                           ParityCodeOf(settings.parityIndex), settings.stopBitsCode,
                           settings.dataBits)) {
        const std::string name = "COM" + std::to_string(settings.comPort + 1);
        console.Box(FormatText(LoadString(kMsgOpenFailure), name.c_str()), FailureBox());
        if (!parts.serial.OpenFailureHint().empty()) {
            owner.AppendStatusLine(true, parts.serial.OpenFailureHint());
        }
        return false;
    }
    if (!parts.serial.OpenNote().empty()) {
        owner.AppendStatusLine(false, parts.serial.OpenNote());
    }
    return true;
}

// The module-list row of a module, its columns joined by TAB.
std::string ModuleRowText(const ModuleInfo& module) {
    return module.ModelText() + "\t" + MidText(module.mid, module.addressLength) + "\t" +
           module.VersionText() + "\t" + ShownText(module.cpuType);
}

}  // namespace

int RunSearchCommand(const CliOptions& options, Console& console, const std::string& logDir) {
    InterruptGuard interrupt;
    CMessageLoop loop;
    ConsoleOwner owner(console);
    owner.OpenLog(logDir);
    LoopWindow window(loop, owner);
    auto parts = std::make_unique<SearchParts>();

    const WorksheetSettings& settings = options.settings;
    const bool useSerial = settings.useSerial != 0;
    if (!OpenLink(settings, *parts, owner, console)) {
        return 1;
    }
    CReplyMailbox& link = useSerial ? static_cast<CReplyMailbox&>(parts->serial) : parts->udp;
    link.ClearEnumerate();
    // The address for a device that needs one goes only with the datagram link; none given:
    // the first free one is looked for.
    const std::string requested = useSerial ? std::string() : options.ipAddress;
    if (!parts->search.StartSearch(false, &window, &parts->serial, &parts->udp, settings.udpPort,
                                   settings.retryInterval, settings.retryCount, useSerial,
                                   requested, &parts->devices, &parts->modules,
                                   &parts->moduleInfo)) {
        console.Say(LoadString(kMsgSearchNotStarted));
        return 1;
    }

    RunUntilDoneOrInterrupted(
        loop, console, kMsgInterrupted, [&] { parts->search.Cancel(); },
        [&] { return owner.DiscoveryDone(); });
    parts->search.Join();
    parts->serial.Close();
    parts->udp.Close();

    if (owner.DiscoveryResult() != 1 || parts->moduleInfo.count == 0) {
        return 1;
    }
    for (int i = 0; i < parts->moduleInfo.count; ++i) {
        console.PrintLine(ModuleRowText(parts->moduleInfo[i]));
    }
    return 0;
}

}  // namespace quorvane
