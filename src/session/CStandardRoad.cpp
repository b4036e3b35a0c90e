#include "session/CStandardRoad.h"

#include <algorithm>
#include <vector>

#include "link/PortEnumeration.h"
#include "link/PortScan.h"
#include "platform/StringTable.h"
#include "session/JobCancel.h"
#include "session/SessionJobParams.h"

namespace quorvane {

namespace {

constexpr int kMsgNoDeviceOnSerialPort = 9850;

// The auto-detection tries the ports that a worksheet can name.
constexpr int kDetectedPorts = 4;

}  // namespace

CStandardRoad::CStandardRoad(CUpgradeSession& session, Window& owner)
    : ForwardingEvents(&session), session_(session), owner_(owner) {}

CStandardRoad::~CStandardRoad() {
    // The job uses the session's links and tables; it must be gone before they are.
    if (job_.IsRunning()) {
        job_.Cancel();
    }
    // Joined even when no run goes on, since a job that has ended may still have its thread to be
    // joined.
    job_.Join();
}

void CStandardRoad::SetSkipVersionCheck(bool skip) {
    // Kept here as well because JobParams hands it to the job, while the session's setting serves
    // the pairing.
    skipVersionCheck_ = skip;
    session_.SetSkipVersionCheck(skip);
}

// The new state is stored before the callback, which can therefore read it back through GetState
// and the enable queries.
void CStandardRoad::SetState(State state) {
    state_ = state;
    if (stateChanged_) {
        stateChanged_();
    }
}

bool CStandardRoad::ExitEnabled() const {
    return state_ == State::NoDevice || state_ == State::Searched || state_ == State::Done;
}

bool CStandardRoad::Start(const std::string& worksheetPath) {
    SetState(State::Starting);
    if (!LoadWorksheet(worksheetPath) || !LoadAndTest()) {
        SetState(State::Ended);
        return false;
    }
    if (session_.Settings().useSerial != 0 && !DetectSerialPort()) {
        SetState(State::NoDevice);
        return true;
    }
    // The result is not needed: a search that does not start leaves the state Searched, and the
    // dialog stays open.
    StartSearch();
    return true;
}

bool CStandardRoad::LoadWorksheet(const std::string& path) {
    return session_.LoadWorksheet(path);
}

bool CStandardRoad::LoadAndTest() {
    return session_.LoadAndTest();
}

bool CStandardRoad::DetectSerialPort() {
    // The worksheets can name COM1-COM4 only, so those are the ports worth probing, lowest
    // number first whatever order the list has.
    std::vector<PortEntry> candidates;
    for (const PortEntry& port : ListSerialPorts()) {
        const int number = ComNumber(port.name);
        if (number >= 1 && number <= kDetectedPorts) {
            candidates.push_back(port);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const PortEntry& a, const PortEntry& b) {
        return ComNumber(a.name) < ComNumber(b.name);
    });
    const bool found = session_.ProbeSerialPorts(candidates);
    if (!found) {
        session_.AppendStatusLine(true, LoadString(kMsgNoDeviceOnSerialPort));
    }
    // A port that does not open now has had its box; the road goes on regardless.
    session_.OpenSelectedLink();
    return found;
}

bool CStandardRoad::StartSearch() {
    const bool useSerial = session_.Settings().useSerial != 0;
    session_.ClearSerialEnumerate();
    SetState(State::Searching);
    upgradeEnabled_ = false;
    masterIndex_ = -1;
    const bool started = session_.StartSearch(owner_, false, useSerial);
    if (!started) {
        // No thread: the search ended before it began, with nothing found.
        SetState(State::Searched);
    }
    return started;
}

void CStandardRoad::DiscoveryDone(bool complete) {
    ForwardingEvents::DiscoveryDone(complete);
    OnSearchDone(complete);
}

void CStandardRoad::UpgradeDone(int result) {
    ForwardingEvents::UpgradeDone(result);
    OnUpgradeDone(result);
}

void CStandardRoad::OnSearchDone(bool complete) {
    // The session has freed every module of a complete search and named its master.
    if (complete && session_.Modules().count > 0) {
        session_.AutoMatch();
        // Without pairs the flag and the index keep the values StartSearch gave them, false and
        // -1, so the upgrade stays disabled.
        if (session_.Matches().count > 0) {
            upgradeEnabled_ = true;
            masterIndex_ = session_.Search().GetSelected();
        }
    }
    SetState(State::Searched);
}

bool CStandardRoad::StartUpgrade() {
    if (!UpgradeEnabled() || !session_.Devices().Valid(masterIndex_)) {
        return false;
    }
    upgradeEnabled_ = false;
    upgrading_ = true;
    SetState(State::Upgrading);
    if (!job_.Start(JobParams())) {
        // No run: the dialog is back where it was.
        upgrading_ = false;
        upgradeEnabled_ = true;
        SetState(State::Searched);
        return false;
    }
    return true;
}

UpgradeJobParams CStandardRoad::JobParams() {
    return SessionJobParams(session_, owner_, masterIndex_, false, skipVersionCheck_);
}

void CStandardRoad::OnUpgradeDone(int jobResult) {
    jobResult_ = jobResult;
    // Cleared before SetState, so that a view waiting to close sees IsUpgrading false in the
    // callback.
    upgrading_ = false;
    SetState(State::Done);
}

bool CStandardRoad::CancelQuestion() {
    if (!upgrading_) {
        return false;
    }
    return AskToCancelJob(session_, job_, BoxIcon::None);
}

void CStandardRoad::ConfirmCancel() {
    if (!upgrading_) {
        return;
    }
    CancelJob(job_);
}

bool CStandardRoad::CancelSearch() {
    if (!session_.Search().IsRunning()) {
        return false;
    }
    session_.CancelSearch();
    return true;
}

bool CStandardRoad::Close() {
    if (!upgrading_) {
        return false;
    }
    // upgrading_ stays true until WM_UPGRADE_DONE has been handled, which is what the view waits
    // for.
    job_.Cancel();
    return true;
}

}  // namespace quorvane
