#include "session/CAdvancedRoad.h"

#include <algorithm>

#include "link/PortEnumeration.h"
#include "link/PortScan.h"
#include "platform/StringTable.h"
#include "session/JobCancel.h"
#include "session/SessionJobParams.h"

namespace quorvane {

namespace {

constexpr int kMsgNoDeviceOnSerialPort = 9850;
constexpr int kMsgPortOccupied = 10200;
constexpr int kTextUdp = 10201;
constexpr int kTextOtherProtocol = 10202;

using C = AdvancedControl;

// The controls whose state a search saves and gives back: the four communication controls, and
// the two that would pair or upgrade over the module table the search rebuilds.
const C kSearchList[] = {C::Ethernet, C::SerialPort, C::AutoDetect,
                         C::ComPort,  C::Match,      C::Upgrade};

}  // namespace

// The controls that an upgrade switches off and later restores. CancelUpgrade is left out because
// it goes the opposite way: on during the run and off after it.
const std::vector<AdvancedControl>& CAdvancedRoad::UpgradeList() {
    static const std::vector<AdvancedControl> list = {
        C::FileFullPath,  C::AddFiles,      C::LoadAndTest,      C::DeleteFile,
        C::LoadWorksheet, C::Match,         C::AutoMatch,        C::Exit,
        C::MatchFullPath, C::DeleteMatch,   C::DeleteAllMatches, C::MatchingFile,
        C::Enumerate,     C::Ethernet,      C::SerialPort,       C::ComPort,
        C::AutoDetect,    C::ProtocolField, C::UdpPortField,     C::ViewLog,
        C::Upgrade};
    return list;
}

CAdvancedRoad::CAdvancedRoad(CUpgradeSession& session, SessionView& view, Window& owner)
    : ForwardingEvents(&session), session_(session), view_(view), owner_(owner) {
    // The template's states and the first step of the initialisation.
    for (C control :
         {C::FileFullPath, C::AddFiles, C::LoadAndTest, C::DeleteFile, C::MatchingFile,
          C::Enumerate, C::LoadWorksheet, C::Ethernet, C::SerialPort, C::Exit, C::ViewLog}) {
        enabled_[control] = true;
    }
    for (C control : {C::Match, C::AutoMatch, C::MatchFullPath, C::DeleteMatch, C::DeleteAllMatches,
                      C::Upgrade, C::CancelUpgrade}) {
        enabled_[control] = false;
    }
    // The link-dependent fields follow from the settings once they are shown.
    for (C control : {C::AutoDetect, C::ComPort, C::ProtocolField, C::UdpPortField, C::IpAddress}) {
        enabled_[control] = false;
    }
}

CAdvancedRoad::~CAdvancedRoad() {
    // The job uses the session's links and tables; it must be gone before they are.
    if (job_.IsRunning()) {
        job_.Cancel();
    }
    // Join is called even when the job is no longer running, and after Cancel it waits until the
    // worker has really stopped using the session.
    job_.Join();
}

// The choice is kept here as well as in the session because StartUpgrade hands it to each job it
// starts.
void CAdvancedRoad::SetSkipVersionCheck(bool skip) {
    skipVersionCheck_ = skip;
    session_.SetSkipVersionCheck(skip);
}

void CAdvancedRoad::Initialise(const std::string& logDirectory) {
    portNames_ = ListSerialPorts();
    WorksheetSettings settings = session_.Settings();
    ResetWorksheetSettings(settings);
    session_.ApplySettings(settings);
    ShowSettings();
    session_.OpenSelectedLink();
    session_.OpenLog(logDirectory);
    view_.UpdateControls();
}

// A control without an entry in the map counts as disabled; the lookup uses find so that asking
// does not add one.
bool CAdvancedRoad::IsEnabled(AdvancedControl control) const {
    const auto found = enabled_.find(control);
    return found != enabled_.end() && found->second;
}

void CAdvancedRoad::SetEnabled(AdvancedControl control, bool enabled) {
    enabled_[control] = enabled;
}

// This can only switch AutoMatch on. A false condition leaves the control as it was, so callers
// that may need it off must disable it first. While a search runs nothing is enabled, since the
// module table is not final.
void CAdvancedRoad::EnableAutoMatchIf(bool condition) {
    if (condition && !searching_) {
        SetEnabled(C::AutoMatch, true);
    }
}

bool CAdvancedRoad::UseSerial() const {
    return session_.Settings().useSerial != 0;
}

// Returns an index into listedPorts_, not a port number, or -1 when the configured port is not
// among those offered.
int CAdvancedRoad::SelectedPortEntry() const {
    const int port = session_.Settings().comPort;
    for (size_t i = 0; i < listedPorts_.size(); ++i) {
        if (listedPorts_[i].number == port) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string CAdvancedRoad::ProtocolText() const {
    return LoadString(session_.Settings().protocolOther == 0 ? kTextUdp : kTextOtherProtocol);
}

std::string CAdvancedRoad::UdpPortText() const {
    return std::to_string(session_.Settings().udpPort);
}

// Makes the link-dependent fields follow the settings: the serial fields and the network fields
// are never enabled together. The free ports are listed again each time serial is shown, because
// other programs may have taken or released some.
void CAdvancedRoad::ShowSettings() {
    const bool serial = UseSerial();
    SetEnabled(C::ComPort, serial);
    SetEnabled(C::AutoDetect, serial);
    SetEnabled(C::ProtocolField, !serial);
    SetEnabled(C::UdpPortField, !serial);
    SetEnabled(C::IpAddress, !serial);
    if (serial) {
        ListFreePorts();
    }
}

void CAdvancedRoad::ListFreePorts() {
    listedPorts_.clear();
    const int inUse = session_.SerialLink().IsOpen() ? session_.Settings().comPort : -1;
    for (const PortEntry& entry : portNames_) {
        const int number = ComNumber(entry.name) - 1;
        // The port this dialog holds open is not free to others, but it is ours to offer.
        PortProblem why;
        if (number >= 0 && (number == inUse || CheckPortFree(entry.path, &why))) {
            listedPorts_.push_back({number, entry.name, entry.path});
        }
    }
}

bool CAdvancedRoad::SelectedLinkOpen() {
    return UseSerial() ? session_.SerialLink().IsOpen() : session_.UdpLink().IsOpen();
}

void CAdvancedRoad::SelectLink(bool serial) {
    if (Busy() || UseSerial() == serial) {
        return;
    }
    session_.CloseSelectedLink();
    WorksheetSettings settings = session_.Settings();
    settings.useSerial = serial ? 1 : 0;
    session_.ApplySettings(settings);
    ForgetOtherLink();
    ShowSettings();
    SetEnabled(C::Enumerate, session_.OpenSelectedLink());
    view_.UpdateControls();
}

void CAdvancedRoad::ForgetOtherLink() {
    const bool hadPairs = session_.Matches().count > 0;
    session_.RemoveAllMatches();
    session_.ForgetDevices();
    moduleRows_ = 0;
    view_.RefreshModuleList();
    if (hadPairs) {
        MatchListEmptied();
    }
    // Both would work on modules that are gone.
    SetEnabled(C::Match, false);
    SetEnabled(C::AutoMatch, false);
}

void CAdvancedRoad::SetAutoDetect(bool checked) {
    if (Busy() || !IsEnabled(C::AutoDetect)) {
        return;
    }
    autoDetect_ = checked;
    if (checked) {
        DetectPort();
    }
    view_.UpdateControls();
}

bool CAdvancedRoad::DetectPort() {
    SetEnabled(C::Ethernet, false);
    SetEnabled(C::SerialPort, false);
    SetEnabled(C::ComPort, false);
    std::vector<PortEntry> candidates;
    for (const ListedPort& port : listedPorts_) {
        candidates.push_back({port.name, port.path});
    }
    const bool found = session_.ProbeSerialPorts(candidates);
    if (!found) {
        session_.AppendStatusLine(true, LoadString(kMsgNoDeviceOnSerialPort));
    }
    session_.OpenSelectedLink();
    SetEnabled(C::Ethernet, true);
    SetEnabled(C::SerialPort, true);
    SetEnabled(C::ComPort, true);
    view_.UpdateControls();
    return found;
}

void CAdvancedRoad::ChoosePort(int entry) {
    if (Busy() || !IsEnabled(C::ComPort) || !UseSerial()) {
        return;
    }
    WorksheetSettings settings = session_.Settings();
    session_.CloseSelectedLink();
    if (entry >= 0 && entry < static_cast<int>(listedPorts_.size())) {
        const ListedPort& listed = listedPorts_[static_cast<size_t>(entry)];
        const int port = listed.number;
        PortProblem why;
        if (CheckPortFree(listed.path, &why)) {
            settings.comPort = port;
            session_.ApplySettings(settings);
        } else {
            session_.AppendStatusLine(true, FormatText(LoadString(kMsgPortOccupied), port + 1));
        }
    }
    session_.OpenSelectedLink();
    view_.UpdateControls();
}

bool CAdvancedRoad::LoadWorksheet(const std::string& path) {
    if (Busy() || !IsEnabled(C::LoadWorksheet)) {
        return false;
    }
    // Both values are read before loading, which can empty the match list and replace the
    // settings.
    const bool hadPairs = session_.Matches().count > 0;
    const bool wasSerial = UseSerial();
    // True exactly when the settings were replaced and the new link was tried.
    const bool loaded = session_.LoadWorksheet(path);
    if (hadPairs && session_.Matches().count == 0) {
        MatchListEmptied();
    }
    if (loaded) {
        // Modules found over one link cannot be reached over the other, so they go only when the
        // worksheet changes the kind of link.
        if (UseSerial() != wasSerial) {
            ForgetOtherLink();
        }
        ShowSettings();
        // Searching needs the link that is now selected, whichever link was there before.
        SetEnabled(C::Enumerate, SelectedLinkOpen());
    }
    view_.UpdateControls();
    return loaded;
}

// Adding files is refused during an upgrade but not during a search, which works on the modules
// and not on the files.
int CAdvancedRoad::AddFiles(const std::vector<std::string>& paths) {
    if (upgrading_ || !IsEnabled(C::AddFiles)) {
        return 0;
    }
    return session_.AddFiles(paths);
}

bool CAdvancedRoad::DeleteFile(int selectedRow) {
    if (upgrading_ || !IsEnabled(C::DeleteFile)) {
        return false;
    }
    if (!session_.DeleteFile(selectedRow)) {
        return false;
    }
    // Switched off first because EnableAutoMatchIf can only switch on; it returns if modules are
    // listed and a remaining file has passed.
    SetEnabled(C::AutoMatch, false);
    EnableAutoMatchIf(moduleRows_ > 0 && AnyFilePassed());
    // The deleted file may have been the marked one, so a new click has to enable Match again.
    SetEnabled(C::Match, false);
    view_.UpdateControls();
    return true;
}

void CAdvancedRoad::LoadAndTest() {
    if (upgrading_ || !IsEnabled(C::LoadAndTest)) {
        return;
    }
    // The three file commands are off during the test so that the file table cannot change under
    // it.
    SetEnabled(C::LoadAndTest, false);
    SetEnabled(C::DeleteFile, false);
    SetEnabled(C::AddFiles, false);
    session_.LoadAndTest();
    SetEnabled(C::LoadAndTest, true);
    SetEnabled(C::AddFiles, true);
    // DeleteFile comes back only without pairs, in keeping with PairsRecorded, which disables it
    // as long as pairs refer to files.
    SetEnabled(C::DeleteFile, session_.Matches().count == 0);
    EnableAutoMatchIf(moduleRows_ > 0 && session_.Files().count > 0);
    view_.RefreshFileList();
    view_.UpdateControls();
}

bool CAdvancedRoad::StartSearch(const std::string& ipAddress) {
    if (Busy() || !IsEnabled(C::Enumerate)) {
        return false;
    }
    if (session_.RemoveAllMatches()) {
        MatchListEmptied();
    }
    for (C control : {C::Exit, C::AutoMatch, C::Enumerate, C::LoadWorksheet}) {
        SetEnabled(control, false);
    }
    for (C control : kSearchList) {
        savedForSearch_[control] = IsEnabled(control);
        SetEnabled(control, false);
    }
    moduleRows_ = 0;
    view_.RefreshModuleList();
    session_.ClearSerialEnumerate();

    const bool serial = UseSerial();
    searching_ = true;
    view_.UpdateControls();
    const bool started =
        session_.StartSearch(owner_, false, serial, serial ? std::string() : ipAddress);
    if (!started) {
        // No thread: the search ended before it began, with nothing found.
        OnSearchDone(false);
    }
    return started;
}

void CAdvancedRoad::DiscoveryDone(bool complete) {
    ForwardingEvents::DiscoveryDone(complete);
    OnSearchDone(complete);
}

void CAdvancedRoad::UpgradeDone(int result) {
    ForwardingEvents::UpgradeDone(result);
    OnUpgradeDone(result);
}

void CAdvancedRoad::OnSearchDone(bool complete) {
    // The session has freed every module of a complete search; the tables are final now.
    moduleRows_ = complete ? session_.Modules().count : 0;
    for (C control : {C::Exit, C::Enumerate, C::LoadWorksheet}) {
        SetEnabled(control, true);
    }
    for (const auto& [control, wasEnabled] : savedForSearch_) {
        SetEnabled(control, wasEnabled);
    }
    savedForSearch_.clear();
    // Cleared before EnableAutoMatchIf, which refuses to enable anything while it is set.
    searching_ = false;
    EnableAutoMatchIf(moduleRows_ > 0 && AnyFilePassed());
    view_.RefreshModuleList();
    view_.UpdateControls();
}

void CAdvancedRoad::FileListFocus(bool gained, int selectedRow) {
    if (Busy()) {
        return;
    }
    session_.ClearFileMarks();
    if (!gained) {
        session_.SelectFile(selectedRow);
    }
    view_.RefreshFileList();
}

void CAdvancedRoad::ModuleListFocus(bool gained, const std::vector<int>& selectedRows) {
    if (Busy()) {
        return;
    }
    if (gained) {
        // With "Matching File" the marks a file click left must survive the way to "Match".
        if (!matchingFile_) {
            session_.ClearModuleMarks();
            view_.RefreshModuleList();
        }
        return;
    }
    session_.ClearModuleMarks();
    session_.MarkFreeModules(selectedRows, moduleRows_);
    view_.RefreshModuleList();
}

// With "Matching File" the result switches Match on or off. Otherwise the click completes a choice
// begun in the module list and can only switch Match on.
void CAdvancedRoad::FileListClicked(int row) {
    if (Busy() || !session_.Files().Valid(row)) {
        return;
    }
    if (matchingFile_) {
        SetEnabled(C::Match, session_.MarkModulesForFile(row));
    } else if (session_.Matcher().AnyModuleMarked()) {
        SetEnabled(C::Match, true);
    }
    view_.UpdateControls();
}

void CAdvancedRoad::ModuleListClicked(const std::vector<int>& selectedRows) {
    if (Busy()) {
        return;
    }
    std::vector<int> rows;
    for (int row : selectedRows) {
        // Rows beyond moduleRows_ are dropped so that a stale selection cannot index the table.
        if (row >= 0 && row < moduleRows_) {
            rows.push_back(row);
        }
    }
    if (rows.empty()) {
        return;
    }
    // The lowest row decides, regardless of the order of selection: rows 5 and 2 give 2.
    const int first = *std::min_element(rows.begin(), rows.end());
    if (matchingFile_) {
        // Here the module's selection mark does not count against it, but any other state bit
        // keeps Match from being enabled.
        SetEnabled(C::Match, session_.MarkFilesForModule(first, CFileMatcher::MarkVariant::Click));
    } else if (session_.Matcher().AnyFileMarked() &&
               (session_.Modules()[first].matchState & ~ModuleSelectedMark) == 0) {
        SetEnabled(C::Match, true);
    }
    view_.UpdateControls();
}

bool CAdvancedRoad::Match() {
    if (Busy() || !IsEnabled(C::Match)) {
        return false;
    }
    if (!session_.PairMarkedFile(CFileMatcher::PairMode::Manual)) {
        return false;
    }
    PairsRecorded();
    view_.UpdateControls();
    return true;
}

// Brings the controls in line after pairing. With no pairs recorded it only switches Match off, so
// AutoMatch can call it even when it made none.
void CAdvancedRoad::PairsRecorded() {
    const bool paired = session_.Matches().count > 0;
    if (paired) {
        SetEnabled(C::DeleteFile, false);
    }
    SetEnabled(C::Match, false);
    if (paired) {
        for (C control : {C::MatchFullPath, C::DeleteMatch, C::DeleteAllMatches, C::Upgrade}) {
            SetEnabled(control, true);
        }
    }
}

int CAdvancedRoad::AutoMatch() {
    if (Busy() || !IsEnabled(C::AutoMatch)) {
        return 0;
    }
    const int made = session_.AutoMatch();
    // Each recording of pairs updates the controls as "Match" does; once is enough.
    PairsRecorded();
    SetEnabled(C::AutoMatch, false);
    session_.ClearFileMarks();
    session_.ClearModuleMarks();
    view_.RefreshFileList();
    view_.RefreshModuleList();
    view_.UpdateControls();
    return made;
}

bool CAdvancedRoad::DeleteMatches(const std::vector<int>& rows) {
    if (Busy() || !IsEnabled(C::DeleteMatch)) {
        return false;
    }
    if (!session_.RemoveMatches(rows)) {
        return false;
    }
    // The pair commands and Upgrade remain available as long as at least one pair is left.
    if (session_.Matches().count == 0) {
        MatchListEmptied();
    }
    view_.UpdateControls();
    return true;
}

bool CAdvancedRoad::DeleteAllMatches() {
    if (Busy() || !IsEnabled(C::DeleteAllMatches)) {
        return false;
    }
    if (!session_.RemoveAllMatches()) {
        return false;
    }
    MatchListEmptied();
    view_.UpdateControls();
    return true;
}

// The counterpart of PairsRecorded: commands that need pairs go off, and files may be deleted
// again because no pair refers to them.
void CAdvancedRoad::MatchListEmptied() {
    for (C control : {C::MatchFullPath, C::DeleteMatch, C::DeleteAllMatches, C::Upgrade}) {
        SetEnabled(control, false);
    }
    SetEnabled(C::DeleteFile, true);
    EnableAutoMatchIf(moduleRows_ > 0);
}

bool CAdvancedRoad::AnyFilePassed() const {
    const FileTable& files = session_.Files();
    for (int i = 0; i < files.count; ++i) {
        if (files[i].state == FilePassed) {
            return true;
        }
    }
    return false;
}

// The selected device is checked before any control changes, so a refusal there needs no undoing.
// True means that the job runs; its result comes with WM_UPGRADE_DONE.
bool CAdvancedRoad::StartUpgrade() {
    if (Busy() || !IsEnabled(C::Upgrade)) {
        return false;
    }
    const int master = session_.Search().GetSelected();
    if (!session_.Devices().Valid(master)) {
        return false;
    }
    for (C control : UpgradeList()) {
        savedForUpgrade_[control] = IsEnabled(control);
        SetEnabled(control, false);
    }
    SetEnabled(C::CancelUpgrade, true);
    // Set before the job starts, so that messages from its thread find the dialog in the upgrading
    // state.
    upgrading_ = true;
    view_.UpdateControls();
    if (!job_.Start(SessionJobParams(session_, owner_, master, false, skipVersionCheck_))) {
        // No run: the dialog is back where it was.
        RestoreUpgradeList();
        upgrading_ = false;
        view_.UpdateControls();
        return false;
    }
    return true;
}

void CAdvancedRoad::RestoreUpgradeList() {
    for (C control : UpgradeList()) {
        SetEnabled(control, savedForUpgrade_[control]);
    }
    // Emptied so that the next run saves fresh states.
    savedForUpgrade_.clear();
    SetEnabled(C::CancelUpgrade, false);
}

void CAdvancedRoad::OnUpgradeDone(int jobResult) {
    jobResult_ = jobResult;
    RestoreUpgradeList();
    // The pairs stay with their results; pairing again enables "Upgrade" again.
    SetEnabled(C::Upgrade, false);
    upgrading_ = false;
    view_.RefreshMatchList();
    view_.UpdateControls();
}

bool CAdvancedRoad::CancelQuestion() {
    if (!upgrading_) {
        return false;
    }
    return AskToCancelJob(session_, job_, BoxIcon::Question);
}

bool CAdvancedRoad::Close() {
    if (upgrading_) {
        job_.Cancel();
        return true;
    }
    if (searching_) {
        session_.CancelSearch();
        return true;
    }
    return false;
}

}  // namespace quorvane
