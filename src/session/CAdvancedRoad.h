#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/PortEnumeration.h"
#include "platform/ForwardingEvents.h"
#include "session/AdvancedControl.h"
#include "session/CUpgradeSession.h"
#include "upgrade/CUpgradeJob.h"

namespace quorvane {

class Window;

// The Advanced dialog's road through a session, without its windows: every step is a button,
// and the road keeps each button enabled only while its step makes sense. The window calls the
// step of each control and then shows IsEnabled() of every control; the road tells it to through
// the view's UpdateControls. The road owns the session's upgrade job. Every operation runs on
// the owner's thread.
//
// Tables the workers use must not change while they run: a search fills the device, module
// address and module tables, an upgrade reads all tables and writes the match entries' states.
// So while searching nothing that pairs or upgrades is enabled, the click and focus steps do
// nothing, and the module list shows no rows until the search has ended (ModuleRowCount); while
// upgrading every control of the upgrade list is disabled.
//
// A match entry names a module of the link it was found on; switching the link (a radio button
// or a worksheet with the other link) therefore removes every pair and empties the module table.
// The owner hands every event of the workers to the road (its OwnerEvents), which hands each on
// to the session first.
class CAdvancedRoad : public ForwardingEvents {
public:
    // A free serial port offered in the COM combo box: its number (from 0), its COM name and the
    // device that name opens.
    struct ListedPort {
        int number = 0;
        std::string name;
        std::string path;
    };

    CAdvancedRoad(CUpgradeSession& session, SessionView& view, Window& owner);
    // Cancels a run that still goes on and joins the job's thread (the owner must still answer
    // the job's calls then, or refuse them as a quit message loop does).
    ~CAdvancedRoad() override;
    CAdvancedRoad(const CAdvancedRoad&) = delete;
    CAdvancedRoad& operator=(const CAdvancedRoad&) = delete;

    // The launcher's "Check Firmware Version" box unchecked: older files are paired without a
    // question and the job compares no versions.
    void SetSkipVersionCheck(bool skip);

    // The dialog's initialisation: collects the serial port names, resets the settings, shows
    // them, opens the link they select (the datagram link) and opens the log in logDirectory.
    void Initialise(const std::string& logDirectory);

    // The controls' state, as the window shows it.
    bool IsEnabled(AdvancedControl control) const;
    bool IsSearching() const { return searching_; }
    bool IsUpgrading() const { return upgrading_; }
    // Neither a search nor an upgrade runs: a close waiting for its worker may end the dialog.
    bool MayEnd() const { return !searching_ && !upgrading_; }
    bool UseSerial() const;
    bool AutoDetectChecked() const { return autoDetect_; }
    bool MatchingFileChecked() const { return matchingFile_; }
    const std::vector<ListedPort>& ListedPorts() const { return listedPorts_; }
    // The combo entry of the port in use, -1 when it is not listed.
    int SelectedPortEntry() const;
    // The protocol field's text and the port field's text.
    std::string ProtocolText() const;
    std::string UdpPortText() const;
    // Rows of the module list: the module table after a complete search, none before or while
    // a search runs (the search fills the table from its own thread).
    int ModuleRowCount() const { return moduleRows_; }
    // The port names collected at initialisation, in the order found.
    const std::vector<PortEntry>& PortNames() const { return portNames_; }

    // "Serial Port" (serial true) and "Ethernet": switches the link.
    void SelectLink(bool serial);
    // "Auto Detect" clicked: keeps the check; when checked, detects the port.
    void SetAutoDetect(bool checked);
    // Tries each listed free port with the search's probe on this thread and keeps the first
    // that answers; none: "> No device found on serial port" and the previous port. The serial
    // link is opened on the port kept. True when a device answered.
    bool DetectPort();
    // The COM combo's selection changed to entry: the port is taken when it is free, else the
    // occupied line is shown and the previous port is opened again.
    void ChoosePort(int entry);

    // "     Load     Worksheet": path, or the view's choice when empty. False when nothing
    // was loaded (cancelled, or the load failed).
    bool LoadWorksheet(const std::string& path = {});
    // "Add...": the paths the file dialog returned, in order; returns the records added.
    int AddFiles(const std::vector<std::string>& paths);
    // "Delete" of the file list: the list's selected row (-1 for none: a box).
    bool DeleteFile(int selectedRow);
    // "Load & Test".
    void LoadAndTest();

    // "Enumerate": removes every pair and starts the search; ipAddress is the IP address
    // control's dotted text ("0.0.0.0" when blank), used on the datagram link only.
    bool StartSearch(const std::string& ipAddress);

    // The marks from the lists' own selection. None of them changes anything while a worker
    // runs. selectedRow(s): the rows the list control shows as selected.
    void SetMatchingFile(bool checked) { matchingFile_ = checked; }
    void FileListFocus(bool gained, int selectedRow);
    void ModuleListFocus(bool gained, const std::vector<int>& selectedRows);
    // A click on an item of the file list (row -1: beside the items).
    void FileListClicked(int row);
    // A click on the module list with these rows selected.
    void ModuleListClicked(const std::vector<int>& selectedRows);

    // "Match": pairs the marked file with the marked modules; true when pairs were recorded.
    bool Match();
    // "  Auto  Match": returns the pairs made.
    int AutoMatch();
    // "Delete" of the match list with its selected rows, and "Delete All".
    bool DeleteMatches(const std::vector<int>& rows);
    bool DeleteAllMatches();

    // "Upgrade": saves and disables the upgrade list's controls and starts the job over the
    // match list; false when it is not enabled or the job did not start.
    bool StartUpgrade();
    // "Cancel": pauses the job, asks whether to cancel, resumes it, and on Yes cancels it.
    // True when the answer was Yes.
    bool CancelQuestion();
    // The close box (or Esc): cancels a running upgrade without a question, or a running
    // search, and returns true: the window ends once MayEnd(). False: it ends at once.
    bool Close();

    // The workers' events that move the road on, after the session has seen them.
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;

    // Waits for the job's thread after its UpgradeDone has been handled (see CUpgradeJob).
    void JoinJob() { job_.Join(); }
    // The job's result of the last ended run (0, 1 or 2); -1 before a run has ended.
    int JobResult() const { return jobResult_; }
    CUpgradeJob& Job() { return job_; }

    // The controls of the upgrade list, in the order their states are saved.
    static const std::vector<AdvancedControl>& UpgradeList();

private:
    void SetEnabled(AdvancedControl control, bool enabled);
    // Enables "  Auto  Match" when condition holds; never while a search runs, which rebuilds
    // the module table the pairs would point into.
    void EnableAutoMatchIf(bool condition);
    // The settings in the communication controls: which fields are enabled and, for the serial
    // link, the free ports.
    void ShowSettings();
    void ListFreePorts();
    bool SelectedLinkOpen();
    // Every pair and module of the old link go, since their addresses do not fit the new one.
    void ForgetOtherLink();
    // A pairing was recorded (manually, or during "  Auto  Match").
    void PairsRecorded();
    // The match list became empty through a removal.
    void MatchListEmptied();
    bool AnyFilePassed() const;
    bool Busy() const { return searching_ || upgrading_; }
    void OnSearchDone(bool complete);
    void OnUpgradeDone(int jobResult);
    // The controls of the upgrade list get their saved states back; "Cancel" is disabled.
    void RestoreUpgradeList();

    CUpgradeSession& session_;
    SessionView& view_;
    Window& owner_;
    std::map<AdvancedControl, bool> enabled_;
    std::map<AdvancedControl, bool> savedForSearch_;
    std::map<AdvancedControl, bool> savedForUpgrade_;
    std::vector<PortEntry> portNames_;
    std::vector<ListedPort> listedPorts_;
    bool autoDetect_ = false;
    bool matchingFile_ = false;
    bool skipVersionCheck_ = false;
    bool searching_ = false;
    bool upgrading_ = false;
    int moduleRows_ = 0;
    int jobResult_ = -1;
    CUpgradeJob job_;
};

}  // namespace quorvane
