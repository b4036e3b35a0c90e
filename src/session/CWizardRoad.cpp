#include "session/CWizardRoad.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "discovery/ModuleNaming.h"
#include "link/PortEnumeration.h"
#include "link/PortScan.h"
#include "platform/PathUtil.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"
#include "protocol/OwnerTimers.h"
#include "session/JobCancel.h"
#include "session/SessionJobParams.h"

namespace quorvane {

namespace {

constexpr int kMsgLoading = 10400;
constexpr int kMsgLoaded = 10401;
constexpr int kMsgPreparing = 10402;
constexpr int kMsgPrepared = 10403;
constexpr int kMsgFinishedOk = 10404;
constexpr int kMsgFinishedFailed = 10405;
constexpr int kMsgFinishedCanceled = 10406;
constexpr int kMsgCpuLine = 10407;
constexpr int kMsgDeviceVersionLine = 10408;
constexpr int kMsgUpgradeVersionLine = 10409;
constexpr int kMsgMidFirst = 10410;
constexpr int kMsgMidNext = 10411;
constexpr int kMsgStopWarning = 0x14a1;
constexpr int kMsgWarningCaption = 9669;
// "> No device attached to the serial port (code: %d)", with the code of the detailed line.
constexpr int kMsgNoSerialDeviceCoded = 5189;
constexpr int kCodeNoSerialDevice = 4108;

// These values arrive in wParam of WM_UPGRADE_DONE; Finish is also called directly with
// kResultFailed when a step before the job fails.
constexpr int kResultUpgraded = 0;
constexpr int kResultFailed = 1;
constexpr int kResultCanceled = 2;

// Yes and No with No as the default, the warning icon.
constexpr BoxStyle kStopWarningBox{BoxButtons::YesNo, BoxIcon::Warning, 1};

// The search for the NUL stops at N - 1, so a field without a terminator gives at most N - 1
// characters and the read stays inside the array.
template <size_t N>
std::string Field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N - 1));
}

// A version character as the description shows it; a NUL of a short text would end it there.
int Shown(char c) {
    // The cast keeps characters above 0x7f from reaching the formatter as negative numbers.
    return c == '\0' ? ' ' : static_cast<unsigned char>(c);
}

std::string VersionLine(int id, const char (&version)[4], const char (&release)[5]) {
    std::string line = FormatText(LoadString(id), Shown(version[1]), Shown(version[2]),
                                  Shown(release[1]), Shown(release[2]), Shown(release[3]));
    // The characters are the device's: escaped, while the line's own end stays a line end.
    const bool ended = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
    if (ended) {
        line.resize(line.size() - 2);
    }
    return ShownText(line) + (ended ? "\r\n" : "");
}

}  // namespace

CWizardRoad::CWizardRoad(CUpgradeSession& session, Window& owner, WizardView& view)
    : ForwardingEvents(&session), session_(session), owner_(owner), view_(view) {}

CWizardRoad::~CWizardRoad() {
    // The job uses the session's links and tables; it must be gone before they are. The
    // session stops its own search.
    if (job_.IsRunning()) {
        job_.Cancel();
    }
    // A job still paused could not run on to notice the cancel, and Join would wait for it, so
    // Resume comes between the two.
    job_.Resume();
    job_.Join();
}

// agreed_ must be set before ShowWelcomePage, which copies it into nextEnabled_; the wizard
// therefore opens with Next enabled.
void CWizardRoad::Initialise() {
    agreement_ = ReadAgreement(kAgreementFileName);
    session_.OpenLog(logDirectory_);
    skipVersionCheck_ = false;
    agreed_ = true;
    ShowWelcomePage();
}

// Gives an empty text when the file does not open. A file longer than kMaxAgreementBytes is cut
// there, and a read error keeps what was read before it.
std::string CWizardRoad::ReadAgreement(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    std::string text(kMaxAgreementBytes, '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        // An interrupted read has transferred nothing, so it is repeated instead of being taken as
        // the end of the file.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(done);
    // The text ends at its first NUL, as the edit control would show it.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

void CWizardRoad::ShowWelcomePage() {
    page_ = Page::Welcome;
    pageText_ = kTextWelcome;
    backEnabled_ = false;
    nextEnabled_ = agreed_;
    SetDefault(Button::Next);
    Changed();
}

// The choice is stored on whichever page it arrives, but it drives Next on Welcome only; elsewhere
// nextEnabled_ belongs to the progress of the search or the upgrade.
void CWizardRoad::SetAgreed(bool agreed) {
    agreed_ = agreed;
    if (page_ == Page::Welcome) {
        nextEnabled_ = agreed;
        Changed();
    }
}

// The control asks for a check while the stored flag skips it, hence the inversion: checked gives
// skipVersionCheck_ false. Once Next has left the Devices page the choice is frozen.
void CWizardRoad::SetCheckFirmwareVersion(bool checked) {
    if (!checkVersionEnabled_) {
        return;
    }
    skipVersionCheck_ = !checked;
}

void CWizardRoad::Next() {
    if (!nextEnabled_ || Ended()) {
        return;
    }
    switch (page_) {
        case Page::Welcome:
            page_ = Page::Devices;
            devicePageEntered_ = true;
            backEnabled_ = true;
            pageText_ = kTextDevices;
            listedModules_ = 0;
            view_.DeviceListChanged();
            state_ = State::AutoStartPending;
            Changed();
            owner_.SetTimer(TIMER_AUTO_START, kAutoStartDelayMs);
            break;
        case Page::Devices:
            page_ = Page::Upgrading;
            cancelEnabled_ = false;
            checkVersionEnabled_ = false;
            StartUpgrade();
            break;
        case Page::Finished:
            End(true);
            break;
        case Page::Upgrading:
            break;
    }
}

void CWizardRoad::Back() {
    if (!backEnabled_ || page_ != Page::Devices || Ended()) {
        return;
    }
    // Back before the automatic sequence has begun drops it.
    if (state_ == State::AutoStartPending) {
        state_ = State::Idle;
        owner_.KillTimer(TIMER_AUTO_START);
    }
    ShowWelcomePage();
}

void CWizardRoad::OnTimer(int id) {
    switch (id) {
        case TIMER_AUTO_START:
            owner_.KillTimer(TIMER_AUTO_START);
            if (state_ == State::AutoStartPending && page_ == Page::Devices) {
                state_ = State::InSequence;
                RunAutomaticSequence();
                // A search that started stays the state.
                if (state_ == State::InSequence) {
                    state_ = State::Idle;
                }
            }
            break;
        case TIMER_BLINK:
            view_.RepaintDeviceList();
            break;
        case TIMER_CLOSE_WAIT:
            if (page_ == Page::Finished) {
                owner_.KillTimer(TIMER_CLOSE_WAIT);
                End(true);
            }
            break;
        default:
            break;
    }
}

void CWizardRoad::RunAutomaticSequence() {
    // Every pass starts from empty tables; the match entries name files and modules by index.
    session_.ForgetFilesAndModules();
    modulesFound_ = false;
    masterIndex_ = -1;
    nextEnabled_ = false;
    backEnabled_ = false;
    cancelEnabled_ = false;
    Changed();

    session_.AppendStatusLine(true, LoadString(kMsgLoading));
    if (!session_.LoadWorksheet(worksheetPath_) || !session_.LoadAndTest()) {
        Finish(kResultFailed);
        return;
    }
    session_.AppendStatusLine(true, LoadString(kMsgLoaded));
    const bool linkOpen =
        session_.Settings().useSerial != 0 ? ScanSerialPorts() : session_.OpenSelectedLink();
    if (!linkOpen || !StartSearch()) {
        Finish(kResultFailed);
    }
}

bool CWizardRoad::ScanSerialPorts() {
    if (session_.ProbeSerialPorts(ListSerialPorts())) {
        return session_.OpenSelectedLink();
    }
    session_.AppendStatusLine(true,
                              FormatText(LoadString(kMsgNoSerialDeviceCoded), kCodeNoSerialDevice));
    return false;
}

bool CWizardRoad::StartSearch() {
    const bool useSerial = session_.Settings().useSerial != 0;
    // Records of an earlier search or of the port scan must not count for this one; the other
    // reply slots are read only when filed after their request.
    session_.ClearSerialEnumerate();
    const bool started = session_.StartSearch(owner_, true, useSerial);
    if (started) {
        state_ = State::Searching;
    }
    return started;
}

void CWizardRoad::DiscoveryDone(bool complete) {
    ForwardingEvents::DiscoveryDone(complete);
    OnSearchDone(complete);
}

void CWizardRoad::UpgradeDone(int result) {
    ForwardingEvents::UpgradeDone(result);
    if (state_ == State::Upgrading) {
        state_ = State::Idle;
    }
    // A cancel ends the job without the module's idle event: its row shows what the job
    // reported of it (failed, or as before), not busy on the finish page.
    session_.ClearBusyModules();
    Finish(result);
}

void CWizardRoad::ModuleBusy(int module) {
    ForwardingEvents::ModuleBusy(module);
    if (session_.Modules().Valid(module)) {
        session_.SetModuleBusy(module, true);
        view_.ShowModuleRow(module);
    }
}

void CWizardRoad::ModuleIdle(int entry) {
    ForwardingEvents::ModuleIdle(entry);
    const MatchTable& matches = session_.Matches();
    if (matches.Valid(entry)) {
        session_.SetModuleBusy(matches[entry].moduleIndex, false);
        view_.RepaintDeviceList();
    }
}

// The session has given the entry and its module the result.
void CWizardRoad::ModuleSucceeded(int entry) {
    ForwardingEvents::ModuleSucceeded(entry);
    view_.RepaintDeviceList();
}

void CWizardRoad::ModuleFailed(int entry) {
    ForwardingEvents::ModuleFailed(entry);
    view_.RepaintDeviceList();
}

void CWizardRoad::OnSearchDone(bool complete) {
    if (state_ == State::Searching) {
        state_ = State::Idle;
    }
    if (closeWhenSearchEnds_) {
        End(true);
        return;
    }
    // The session has freed every module of a complete search.
    if (complete) {
        masterIndex_ = session_.Search().GetSelected();
        listedModules_ = session_.Modules().count;
        view_.DeviceListChanged();
    }
    modulesFound_ = complete && listedModules_ > 0;
    nextEnabled_ = modulesFound_;
    backEnabled_ = true;
    cancelEnabled_ = true;
    SetDefault(Button::Next);
    Changed();
    // A search that failed has said why in its coded lines; its tables are not complete, so
    // nothing can be upgraded.
    if (!modulesFound_) {
        Finish(kResultFailed);
    }
}

void CWizardRoad::StartUpgrade() {
    session_.AppendStatusLine(true, LoadString(kMsgPreparing));
    backEnabled_ = false;
    nextEnabled_ = false;
    Changed();
    if (session_.Modules().count > 0) {
        session_.AutoMatch();
    }
    if (session_.Matches().count > 0 && session_.Devices().Valid(masterIndex_)) {
        session_.AppendStatusLine(true, LoadString(kMsgPrepared));
        if (job_.Start(SessionJobParams(session_, owner_, masterIndex_, true, skipVersionCheck_))) {
            state_ = State::Upgrading;
            return;
        }
    }
    Finish(kResultFailed);
    session_.FailAllModules();
    view_.RepaintDeviceList();
}

// Leaves one way out for each result: after success or cancellation Next ends the dialog with
// true, after a failure Cancel ends it with false.
void CWizardRoad::Finish(int result) {
    page_ = Page::Finished;
    // A result the job never gives counts as a failure.
    finishResult_ = result == kResultUpgraded || result == kResultCanceled ? result : kResultFailed;
    backEnabled_ = false;
    switch (finishResult_) {
        case kResultUpgraded:
            nextEnabled_ = true;
            cancelEnabled_ = false;
            SetDefault(Button::Next);
            session_.AppendStatusLine(true, LoadString(kMsgFinishedOk));
            pageText_ = kTextSucceeded;
            break;
        case kResultCanceled:
            nextEnabled_ = true;
            cancelEnabled_ = false;
            SetDefault(Button::Next);
            session_.AppendStatusLine(true, LoadString(kMsgFinishedCanceled));
            pageText_ = kTextCanceled;
            break;
        default:
            nextEnabled_ = false;
            cancelEnabled_ = true;
            SetDefault(Button::Cancel);
            session_.AppendStatusLine(true, LoadString(kMsgFinishedFailed));
            pageText_ = kTextFailed;
            break;
    }
    Changed();
}

// The job stands still while the question is open. It is resumed for either answer, since after a
// Yes it must run on to reach its cancel check.
bool CWizardRoad::AskStop() {
    job_.Pause();
    const BoxResult answer = session_.ShowBox(LoadString(kMsgStopWarning),
                                              LoadString(kMsgWarningCaption), kStopWarningBox);
    job_.Resume();
    return answer == BoxResult::Yes;
}

void CWizardRoad::Cancel() {
    if (Ended()) {
        return;
    }
    switch (page_) {
        case Page::Upgrading:
            // Only the Esc key gets here: the button is disabled on this page.
            if (IsUpgrading() && AskStop()) {
                ConfirmCancel();
            }
            break;
        case Page::Welcome:
        case Page::Devices:
            // The button is disabled while the automatic sequence and its search run; Esc
            // must not end the dialog under them.
            if (Busy()) {
                return;
            }
            if (devicePageEntered_ && modulesFound_ && session_.Devices().Valid(masterIndex_)) {
                // The device is told that the upgrade is over; what it answers is not shown.
                job_.Configure(
                    SessionJobParams(session_, owner_, masterIndex_, true, skipVersionCheck_));
                job_.AllUpgradesDone(0);
            }
            End(false);
            break;
        case Page::Finished:
            End(false);
            break;
    }
}

void CWizardRoad::ConfirmCancel() {
    if (!IsUpgrading()) {
        return;
    }
    CancelJob(job_);
}

void CWizardRoad::Close(bool askFirst) {
    if (Ended()) {
        return;
    }
    if (page_ == Page::Upgrading && IsUpgrading()) {
        if (!askFirst || AskStop()) {
            job_.Cancel();
            closeWhenFinished_ = true;
            owner_.SetTimer(TIMER_CLOSE_WAIT, kCloseWaitPeriodMs);
        }
        return;
    }
    if (state_ == State::Searching) {
        // The search uses the session's links and tables: the dialog ends once it has stopped,
        // which it does at its next check of the flag.
        closeWhenSearchEnds_ = true;
        session_.CancelSearch();
        return;
    }
    if (state_ == State::AutoStartPending) {
        state_ = State::Idle;
        owner_.KillTimer(TIMER_AUTO_START);
    }
    End(true);
}

void CWizardRoad::End(bool ok) {
    if (Ended()) {
        return;
    }
    state_ = State::Ended;
    view_.EndDialog(ok);
}

int CWizardRoad::HelpContext() const {
    switch (page_) {
        case Page::Welcome:
            return kHelpWelcome;
        case Page::Upgrading:
            return kHelpUpgrading;
        case Page::Finished:
            return FinishSucceeded() ? kHelpUpgrading : kHelpFailed;
        case Page::Devices:
            break;
    }
    return kHelpDefault;
}

std::string CWizardRoad::HelpFilePath(const std::string& programPath) {
    // Only the file name's extension is replaced: a dot in a folder name is no extension.
    const size_t slash = programPath.rfind('/');
    const size_t dot = programPath.rfind('.');
    // For "/opt/a.b/tool" the last dot (6) lies before the last slash (8), so the result is
    // "/opt/a.b/tool.hlp"; "/opt/tool.bin" becomes "/opt/tool.hlp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return programPath + ".hlp";
    }
    return programPath.substr(0, dot + 1) + "hlp";
}

std::string CWizardRoad::RowLabel(int module) const {
    const ModuleTable& modules = session_.Modules();
    if (!modules.Valid(module)) {
        return {};
    }
    const DeviceTable& devices = session_.Devices();
    // Without a valid master device, the name is built with 0 for both kind and protoByte.
    const DeviceEntry* master = devices.Valid(masterIndex_) ? &devices[masterIndex_] : nullptr;
    return ModuleDisplayName(modules[module], master != nullptr ? master->kind : uint8_t{0},
                             master != nullptr ? master->protoByte : uint8_t{0});
}

int CWizardRoad::RowState(int module) const {
    const ModuleTable& modules = session_.Modules();
    return modules.Valid(module) ? modules[module].matchState : 0;
}

std::string CWizardRoad::Description(int module) const {
    const ModuleTable& modules = session_.Modules();
    if (!modules.Valid(module)) {
        return {};
    }
    const ModuleInfo& info = modules[module];
    std::string text;
    if (session_.Settings().showCpu == 1) {
        text += FormatText(LoadString(kMsgCpuLine), ShownText(Field(info.cpuType)).c_str());
    }
    text += VersionLine(kMsgDeviceVersionLine, info.fwVersion, info.fwRelease);
    text += VersionLine(kMsgUpgradeVersionLine, info.upgradeVersion, info.upgradeRelease);
    const int length = info.addressLength < 1 ? 1 : info.addressLength > 6 ? 6 : info.addressLength;
    text += FormatText(LoadString(kMsgMidFirst), info.mid[0]);
    for (int i = 1; i < length; ++i) {
        text += FormatText(LoadString(kMsgMidNext), info.mid[i]);
    }
    return text;
}

}  // namespace quorvane
