#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ForwardingEvents.h"
#include "session/CUpgradeSession.h"
#include "upgrade/CUpgradeJob.h"

namespace quorvane {

class Window;

// The Standard dialog's road through a session, without its windows: load the worksheet, Load &
// Test, find the serial port (COM1 to COM4) when the worksheet names one, search, pair files
// with modules automatically, and upgrade when told to. The road owns the session's upgrade
// job. Every operation runs on the owner's thread.
//
// owner is the window (or console loop) that the search and the job report to; it must hand
// every event it receives from them to the road (its OwnerEvents), and keep doing so until the
// worker's last event (see CDeviceSearch and CUpgradeJob for the owner's side). The road hands
// each on to the session first.
//
// With a serial worksheet the serial port is opened by the auto-detection, not by the load: the
// port a worksheet names may be absent or held by another program, and the detection exists to
// find the right one. It opens the port it found, or the worksheet's own when none answered.
class CStandardRoad : public ForwardingEvents {
public:
    // The dialog's states; its controls follow from them (see ExitEnabled and the others).
    enum class State {
        Starting,   // worksheet, links, Load & Test
        Searching,  // a search runs
        NoDevice,   // the serial auto-detection found nothing; no search ran
        Searched,   // the search has ended
        Upgrading,  // "Upgrade" was pressed; the job runs
        Done,       // the job has ended
        Ended,      // the start sequence failed: the dialog ends at once
    };

    CStandardRoad(CUpgradeSession& session, Window& owner);
    // Cancels a run that still goes on and joins the job's thread (the owner must still answer
    // the job's calls then, or refuse them as a quit message loop does).
    ~CStandardRoad() override;
    CStandardRoad(const CStandardRoad&) = delete;
    CStandardRoad& operator=(const CStandardRoad&) = delete;

    // The launcher's "Check Firmware Version" box unchecked: older files are paired without a
    // question and the job compares no versions.
    void SetSkipVersionCheck(bool skip);
    // Called after every change of State, for a view that enables its controls by it.
    void SetStateChanged(std::function<void()> changed) { stateChanged_ = std::move(changed); }

    // The start sequence: LoadWorksheet (path, or the view's choice when empty), LoadAndTest,
    // the serial auto-detection for a serial worksheet, StartSearch. False when the dialog ends
    // there (choice cancelled, load or test failed): State Ended. Otherwise true, with State
    // Searching, or NoDevice when the auto-detection found nothing.
    bool Start(const std::string& worksheetPath = {});

    // The steps of the sequence, one by one.
    bool LoadWorksheet(const std::string& path);
    bool LoadAndTest();
    // Tries the free ports among COM1 to COM4 in turn with the search's serial probe and keeps
    // the first that answers; none: the worksheet's port, and "> No device found on serial
    // port". Either way the serial link is then opened on the port kept (a box when it does
    // not open; the road goes on). True when a device answered.
    bool DetectSerialPort();
    // Empties the Enumerate table and starts the search on the link the worksheet selects.
    bool StartSearch();

    // The workers' events that move the road on, after the session has seen them.
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;

    // "Upgrade": starts the job over the match list; false when it is not enabled or the job
    // did not start.
    bool StartUpgrade();
    // "Cancel": pauses the job, asks whether to cancel, resumes it, and on Yes cancels it (the
    // run ends with UpgradeDone). Ignored unless an upgrade runs.
    // True when the answer was Yes.
    bool CancelQuestion();
    // The Yes of the cancel question without asking (Ctrl-C on a console).
    void ConfirmCancel();
    // The window is closed: during an upgrade the job is cancelled without a question and the
    // result is true: the view ends once IsUpgrading() turns false. Otherwise false: the view
    // ends at once.
    bool Close();
    // The window is dismissed while the search runs: the search is cancelled and the result is
    // true, the view ending once the search has stopped. False, with nothing done, when no
    // search runs.
    bool CancelSearch();
    // Waits for the job's thread after its UpgradeDone has been handled (see CUpgradeJob).
    void JoinJob() { job_.Join(); }

    State GetState() const { return state_; }
    bool IsUpgrading() const { return upgrading_; }
    // The controls of the Standard dialog in the current state.
    bool ExitEnabled() const;
    bool UpgradeEnabled() const { return state_ == State::Searched && upgradeEnabled_; }
    bool CancelEnabled() const { return state_ == State::Upgrading; }
    bool ViewLogEnabled() const { return state_ != State::Upgrading; }

    // The master device chosen by the last search (-1 before one ended with modules).
    int MasterIndex() const { return masterIndex_; }
    // The job's result of the last ended run (0, 1 or 2); -1 before a run has ended.
    int JobResult() const { return jobResult_; }
    CUpgradeJob& Job() { return job_; }

private:
    void SetState(State state);
    // DiscoveryDone, after the session has handled it.
    void OnSearchDone(bool complete);
    // UpgradeDone, after the session has handled it.
    void OnUpgradeDone(int jobResult);
    UpgradeJobParams JobParams();

    CUpgradeSession& session_;
    Window& owner_;
    std::function<void()> stateChanged_;
    State state_ = State::Starting;
    bool skipVersionCheck_ = false;
    bool upgradeEnabled_ = false;
    bool upgrading_ = false;
    int masterIndex_ = -1;
    int jobResult_ = -1;
    CUpgradeJob job_;
};

}  // namespace quorvane
