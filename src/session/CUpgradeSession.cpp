#include "session/CUpgradeSession.h"

#include <atomic>

#include "files/LoadAndTest.h"
#include "files/UpgradeFile.h"
#include "files/Worksheet.h"
#include "link/PortEnumeration.h"
#include "link/PortScan.h"
#include "platform/PathUtil.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

// String-table numbers of the session's texts.
constexpr int kDeviceOpenFailure = 4866;
constexpr int kSocketFailure = 4880;
constexpr int kAlreadyInList = 4868;
constexpr int kFileTableFull = 9200;
constexpr int kSystemError = 9204;
constexpr int kSystemErrorCaption = 9205;
constexpr int kNoFileSelected = 9800;

constexpr BoxStyle kWarningBox{BoxButtons::Ok, BoxIcon::Warning, 0};
constexpr BoxStyle kErrorBox{BoxButtons::Ok, BoxIcon::Error, 0};

// A change of the pairings shows in all three lists.
void RefreshPairingLists(SessionView& view) {
    view.RefreshMatchList();
    view.RefreshModuleList();
    view.RefreshFileList();
}

}  // namespace

CUpgradeSession::CUpgradeSession(DialogStyle style, SessionView& view)
    : style_(style),
      view_(view),
      policy_(MessagePolicy::For(style, *this)),
      matcher_(files_, modules_, matches_, *policy_, policy_->PairRules()) {
    serialLink_.SetReplyArea(&area_);
    udpLink_.SetReplyArea(&area_);
}

CUpgradeSession::~CUpgradeSession() {
    // The search uses the links and the tables; it must be gone before they are.
    if (search_.IsRunning()) {
        search_.Cancel();
    }
    search_.Join();
    CloseLinks();
    log_.CloseLog();
}

void CUpgradeSession::OpenLog(const std::string& directory) {
    log_.OpenLog(directory);
}

void CUpgradeSession::CloseLog() {
    log_.CloseLog();
}

void CUpgradeSession::ViewLog() const {
    log_.ViewLog();
}

void CUpgradeSession::AppendStatusLine(bool log, const std::string& text) {
    view_.ShowStatusLine(text);
    if (log && log_.IsOpen()) {
        log_.Write(text);
        const std::string failure = log_.TakeWriteFailure();
        if (!failure.empty()) {
            view_.ShowLogWriteFailure(log_.Path(), failure);
        }
    }
}

BoxResult CUpgradeSession::ShowBox(const std::string& text, const std::string& caption,
                                   BoxStyle style) {
    return view_.ShowBox(text, caption, style);
}

bool CUpgradeSession::OpenSelectedLink() {
    return settings_.useSerial != 0 ? OpenSerialLink() : OpenDatagramLink();
}

// Goes by the current useSerial, so it must run before the settings change; afterwards it could
// close the other link and leave the old one open.
void CUpgradeSession::CloseSelectedLink() {
    if (settings_.useSerial != 0) {
        serialLink_.Close();
    } else {
        udpLink_.Close();
    }
}

void CUpgradeSession::CloseLinks() {
    serialLink_.Close();
    udpLink_.Close();
}

bool CUpgradeSession::ProbeSerialPorts(const std::vector<PortEntry>& candidates) {
    serialLink_.Close();
    for (const PortEntry& port : candidates) {
        const int number = ComNumber(port.name);
        PortProblem why;
        if (number == 0 || port.path.empty() || !CheckPortFree(port.path, &why)) {
            continue;
        }
        const bool found =
            OpenSerialPort(port) && search_.ProbeSerialPort(&serialLink_, &area_) == 1;
        serialLink_.Close();
        if (found) {
            settings_.comPort = number - 1;
            return true;
        }
    }
    return false;
}

bool CUpgradeSession::OpenDatagramLink() {
    if (udpLink_.Open()) {
        return true;
    }
    ReportLinkFailure(kSocketFailure, {});
    return false;
}

bool CUpgradeSession::OpenSerialLink() {
    // Without a port the open refuses before it reads the list.
    const PortEntry port = settings_.comPort < 0
                               ? PortEntry{}
                               : PortByName(FormatText("COM%d", settings_.comPort + 1));
    return OpenSerialPort(port);
}

bool CUpgradeSession::OpenSerialPort(const PortEntry& port) {
    serialLink_.Close();
    const SerialLine line{BaudRateOf(settings_.baudIndex), settings_.dataBits,
                          ParityCodeOf(settings_.parityIndex), settings_.stopBitsCode};
    if (serialLink_.Open(port, line)) {
        // The line differs from what was asked (1.5 stop bits): the user is told how.
        if (!serialLink_.OpenNote().empty()) {
            AppendStatusLine(true, serialLink_.OpenNote());
        }
        return true;
    }
    ReportLinkFailure(kDeviceOpenFailure,
                      port.name.empty() ? FormatText("COM%d", settings_.comPort + 1) : port.name);
    // After the box, the status list says why a port was refused and how to get access.
    if (!serialLink_.OpenFailureHint().empty()) {
        AppendStatusLine(true, serialLink_.OpenFailureHint());
    }
    return false;
}

// The wizard shows a general system error with textId as its number, 4880 for a socket failure.
// The other styles show the text itself, with portName put into it when there is one; an empty
// portName means the text is used as it stands.
void CUpgradeSession::ReportLinkFailure(int textId, const std::string& portName) {
    if (style_ == DialogStyle::Wizard) {
        ShowBox(FormatText(LoadString(kSystemError), textId), LoadString(kSystemErrorCaption),
                kErrorBox);
        return;
    }
    const std::string text =
        portName.empty() ? LoadString(textId) : FormatText(LoadString(textId), portName.c_str());
    ShowBox(text, {}, kErrorBox);
}

bool CUpgradeSession::LoadWorksheet(const std::string& path) {
    std::string chosen = path;
    if (chosen.empty() && style_ != DialogStyle::Wizard) {
        // The advanced dialog offers the last worksheet's name again; the standard dialog
        // loads once per opening and starts with an empty name.
        chosen = view_.ChooseWorksheet(style_ == DialogStyle::Advanced ? settings_.worksheetFileName
                                                                       : std::string());
        if (chosen.empty()) {
            return false;
        }
    }

    bool settingsReplaced = false;
    WorksheetLoadSteps steps;
    steps.emptyingFileTable = [this] {
        matcher_.RemoveAllMatches();
        view_.RefreshMatchList();
    };
    steps.replacingSettings = [this, &settingsReplaced] {
        CloseSelectedLink();
        settingsReplaced = true;
    };
    steps.fileAdded = [this](int) { view_.RefreshFileList(); };

    const bool parsed =
        quorvane::LoadWorksheet(chosen, files_, settings_, *policy_, policy_->LoadRules(), steps);
    view_.RefreshFileList();

    switch (style_) {
        case DialogStyle::Advanced:
            // A load that ended before the settings were replaced keeps the old link open.
            if (settingsReplaced) {
                OpenSelectedLink();
            }
            view_.UpdateControls();
            return parsed;
        case DialogStyle::Standard: {
            // A serial worksheet's port is opened by the auto-detection that follows, which
            // finds the right one when the worksheet names a port that is absent or taken.
            const bool loaded = parsed && (settings_.useSerial != 0 || OpenSelectedLink());
            view_.UpdateControls();
            return loaded;
        }
        case DialogStyle::Wizard:
            view_.UpdateControls();
            return parsed;
    }
    return parsed;
}

bool CUpgradeSession::LoadAndTest() {
    const bool passed = quorvane::LoadAndTest(files_, *policy_, policy_->TestRules());
    view_.RefreshFileList();
    view_.UpdateControls();
    return passed;
}

int CUpgradeSession::AddFiles(const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) {
        bool listed = false;
        for (int i = 0; i < files_.count && !listed; ++i) {
            listed = files_[i].path == path;
        }
        if (listed) {
            ShowBox(FormatText(LoadString(kAlreadyInList), path.c_str()), {}, kWarningBox);
            break;
        }
        FileRecord record;
        record.path = path;
        record.name = FileNameOf(path);
        if (files_.Full()) {
            ShowBox(FormatText(LoadString(kFileTableFull), record.name.c_str(), files_.kCapacity),
                    {}, kWarningBox);
            break;
        }
        if (!ReadFileStatus(record)) {
            policy_->FileStatusError(record);
            continue;
        }
        files_.Add(record);
        ++added;
    }
    if (added > 0) {
        view_.RefreshFileList();
    }
    view_.UpdateControls();
    return added;
}

bool CUpgradeSession::DeleteFile(int index) {
    if (!files_.Valid(index)) {
        ShowBox(LoadString(kNoFileSelected), {}, kWarningBox);
        return false;
    }
    // Refused without a box while pairs exist, because removing a record would change the table
    // those pairs refer to.
    if (matches_.count > 0) {
        return false;
    }
    // Must come before RemoveAt, after which the index no longer names this record.
    files_[index].ReleaseContents();
    files_.RemoveAt(index);
    view_.RefreshFileList();
    view_.UpdateControls();
    return true;
}

bool CUpgradeSession::PairMarkedFile(CFileMatcher::PairMode mode) {
    const bool paired = matcher_.PairMarkedFile(mode);
    // A refused pairing leaves the lists as they are, but the controls are updated either way.
    if (paired) {
        RefreshPairingLists(view_);
    }
    view_.UpdateControls();
    return paired;
}

bool CUpgradeSession::MarkFilesForModule(int module, CFileMatcher::MarkVariant variant) {
    const bool marked = matcher_.MarkFilesForModule(module, variant);
    // The click variant also clears the modules' marks.
    if (variant == CFileMatcher::MarkVariant::Click) {
        view_.RefreshModuleList();
    }
    view_.RefreshFileList();
    return marked;
}

bool CUpgradeSession::MarkModulesForFile(int file) {
    const bool marked = matcher_.MarkModulesForFile(file);
    view_.RefreshModuleList();
    return marked;
}

// Returns the pairs made by this call; earlier pairs are not in the number, so a caller that wants
// to know whether there are pairs at all looks at Matches().count.
int CUpgradeSession::AutoMatch() {
    const int made = matcher_.AutoMatch();
    RefreshPairingLists(view_);
    view_.UpdateControls();
    return made;
}

bool CUpgradeSession::RemoveMatches(const std::vector<int>& rows) {
    const bool removed = matcher_.RemoveMatches(rows);
    if (removed) {
        RefreshPairingLists(view_);
    }
    view_.UpdateControls();
    return removed;
}

bool CUpgradeSession::RemoveAllMatches() {
    const bool removed = matcher_.RemoveAllMatches();
    if (removed) {
        RefreshPairingLists(view_);
    }
    view_.UpdateControls();
    return removed;
}

bool CUpgradeSession::StartSearch(Window& owner, bool codedMessages, bool useSerial,
                                  const std::string& requestedAddress) {
    return search_.StartSearch(SearchParamsFor(owner, codedMessages, useSerial, requestedAddress));
}

SearchParams CUpgradeSession::SearchParamsFor(Window& owner, bool codedMessages, bool useSerial,
                                              const std::string& requestedAddress) {
    SearchParams params;
    params.codedMessages = codedMessages;
    params.owner = &owner;
    params.serial = &serialLink_;
    params.udp = &udpLink_;
    params.udpPort = settings_.udpPort;
    params.timeoutMs = settings_.retryInterval;
    params.retries = settings_.retryCount;
    params.useSerial = useSerial;
    params.requestedAddress = requestedAddress;
    params.devices = &devices_;
    params.modules = &moduleAddresses_;
    params.moduleInfo = &modules_;
    return params;
}

uint32_t CUpgradeSession::MatchState(int entry) const {
    if (!matches_.Valid(entry)) {
        return 0;
    }
    // The job sets and clears the busy bit from its thread while the lists are painted. The
    // table is never const itself: only this view of it is.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(matches_[entry].state)).load();
}

void CUpgradeSession::ForgetDevices() {
    devices_.Clear();
    moduleAddresses_.Clear();
    modules_.Clear();
}

void CUpgradeSession::ForgetFilesAndModules() {
    matches_.Clear();
    for (int i = 0; i < files_.count; ++i) {
        files_[i].ReleaseContents();
    }
    files_.Clear();
    modules_.Clear();
}

void CUpgradeSession::SetModuleBusy(int module, bool busy) {
    if (!modules_.Valid(module)) {
        return;
    }
    if (busy) {
        modules_[module].matchState |= static_cast<int>(RowBusy);
    } else {
        modules_[module].matchState &= ~static_cast<int>(RowBusy);
    }
}

void CUpgradeSession::ClearBusyModules() {
    for (int module = 0; module < modules_.count; ++module) {
        SetModuleBusy(module, false);
    }
}

void CUpgradeSession::FailAllModules() {
    for (int module = 0; module < modules_.count; ++module) {
        modules_[module].matchState = static_cast<int>(RowFailed);
    }
}

void CUpgradeSession::SelectFile(int row) {
    if (files_.Valid(row)) {
        files_[row].selected = true;
    }
}

void CUpgradeSession::MarkFreeModules(const std::vector<int>& rows, int rowCount) {
    for (int row : rows) {
        if (row >= 0 && row < rowCount && modules_.Valid(row) && modules_[row].matchState == 0) {
            modules_[row].matchState |= ModuleSelectedMark;
        }
    }
}

void CUpgradeSession::StatusText(std::string_view text, bool logIt) {
    AppendStatusLine(logIt, std::string(text));
}

void CUpgradeSession::ProgressRange(int steps) {
    view_.SetProgressRange(steps);
}

void CUpgradeSession::ProgressStep() {
    view_.StepProgress();
}

void CUpgradeSession::DiscoveryDone(bool complete) {
    if (complete) {
        for (int i = 0; i < modules_.count; ++i) {
            modules_[i].matchState = 0;
            modules_[i].matchedFiles = 0;
        }
        const int master = search_.GetSelected();
        if (devices_.Valid(master)) {
            matcher_.SetMasterDevice(devices_[master]);
        }
    }
    view_.RefreshModuleList();
    view_.UpdateControls();
}

void CUpgradeSession::ModuleBusy(int) {}

void CUpgradeSession::ModuleSucceeded(int entry) {
    OnModuleResult(entry, RowSucceeded);
}

void CUpgradeSession::ModuleFailed(int entry) {
    OnModuleResult(entry, RowFailed);
}

void CUpgradeSession::ModuleIdle(int) {}

void CUpgradeSession::OnModuleResult(int entry, uint32_t state) {
    if (!matches_.Valid(entry)) {
        return;
    }
    MatchEntry& match = matches_[entry];
    // The job reads and writes the states while it runs.
    std::atomic_ref<uint32_t>(match.state).store(state);
    // The wizard's module list shows the result too.
    if (style_ == DialogStyle::Wizard && modules_.Valid(match.moduleIndex)) {
        modules_[match.moduleIndex].matchState = static_cast<int>(state);
    }
    view_.RefreshMatchList();
}

void CUpgradeSession::UpgradeDone(int) {
    view_.RefreshMatchList();
    view_.UpdateControls();
}

}  // namespace quorvane
