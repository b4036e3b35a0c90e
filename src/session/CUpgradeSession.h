#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/CDeviceSearch.h"
#include "discovery/DiscoveryTables.h"
#include "discovery/SearchParams.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "files/Matching.h"
#include "files/WorksheetSettings.h"
#include "link/CSerialLink.h"
#include "link/CUdpLink.h"
#include "platform/OwnerEvents.h"
#include "protocol/ReplyArea.h"
#include "session/DialogStyle.h"
#include "session/MessagePolicy.h"
#include "session/SessionView.h"
#include "session/StatusReporter.h"
#include "session/UpgradeLog.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane {

namespace test {
class SessionTables;
}

// One upgrade session: everything an upgrade dialog owns for its whole life (the reply area,
// both links, the device search, the worksheet settings, the file, device, module-address,
// module and match tables, the upgrade log) and the steps of its road. The dialog's style picks
// the messages and steps where the three dialogs differ; the view shows what the session
// reports. Every operation runs on the owner's thread.
//
// Tables are referenced by index (a match entry names a file and a module), so every rebuild
// of the file or module table first removes all match entries.
//
// The owner's side: while a search runs, the owner keeps handing the search's events to the
// session (its OwnerEvents, directly or through a road) until DiscoveryDone. Destroying the
// session cancels a running search and waits for its thread, so by then the owner must still
// answer the search's calls, or have stopped answering them with a refusal (a quit
// CMessageLoop releases every later call): the search cannot end while it waits for its owner.
class CUpgradeSession : public StatusReporter, public OwnerEvents {
public:
    CUpgradeSession(DialogStyle style, SessionView& view);
    // Cancels and joins a running search, closes both links and the log.
    ~CUpgradeSession() override;
    CUpgradeSession(const CUpgradeSession&) = delete;
    CUpgradeSession& operator=(const CUpgradeSession&) = delete;

    DialogStyle Style() const { return style_; }

    // The upgrade log in directory, opened for appending (it is created at the program's
    // start, never here); a log that cannot be opened leaves the session showing its lines
    // without logging them.
    void OpenLog(const std::string& directory);
    void CloseLog();
    // Opens the log's path with the desktop's default program.
    void ViewLog() const;
    const UpgradeLog& Log() const { return log_; }

    // StatusReporter: the line goes to the view, and to the log when log is set and the log is
    // open. Boxes go to the view.
    void AppendStatusLine(bool log, const std::string& text) override;
    BoxResult ShowBox(const std::string& text, const std::string& caption, BoxStyle style) override;

    // Opens the link that the settings' useSerial selects (the datagram link, or the serial
    // port comPort with the worksheet's line); a failure is shown in the dialog's style.
    bool OpenSelectedLink();
    // Closes the link that useSerial selects.
    void CloseSelectedLink();
    // The one serial probe of every road: candidates in order, each that is free now opened
    // with the worksheet's line (a refused open shown as OpenSelectedLink shows it) and asked
    // to enumerate; the first that answers becomes the settings' port. The serial link is
    // closed before and after. False, with the settings untouched, when none answers.
    bool ProbeSerialPorts(const std::vector<PortEntry>& candidates);
    void CloseLinks();

    // Loads a worksheet: path, or the view's choice when path is empty (the wizard always has
    // its path). Every match entry is removed before the file table is emptied; the link of the
    // old settings is closed before they are reset. Afterwards the advanced session shows the
    // settings and opens the new link; the standard one opens the datagram link, and that
    // opening is part of the result, but leaves a serial port to the auto-detection of its road
    // (CStandardRoad); the wizard opens its link later. False when the load failed or the
    // choice was cancelled (the advanced dialog then changes nothing).
    bool LoadWorksheet(const std::string& path = {});
    // Load & Test over the file table in the dialog's style; see files/LoadAndTest.h.
    bool LoadAndTest();
    // "Add...": appends a record per path, in order. A path already in the table (exactly as
    // written), or a full table, is refused with a box and ends the adding; a file that does not
    // open is reported and skipped. Returns the number of records added.
    int AddFiles(const std::vector<std::string>& paths);
    // Removes the file at index (the list's selected row, -1 for none: a box). Refused while
    // match entries exist, since they name files by index (the dialog disables the button then).
    bool DeleteFile(int index);

    // The matching operations (files/Matching.h), followed by the list refreshes they need.
    void SetSkipVersionCheck(bool skip) { matcher_.SetSkipVersionCheck(skip); }
    bool PairMarkedFile(CFileMatcher::PairMode mode);
    bool MarkFilesForModule(int module, CFileMatcher::MarkVariant variant);
    bool MarkModulesForFile(int file);
    int AutoMatch();
    bool RemoveMatches(const std::vector<int>& rows);
    bool RemoveAllMatches();
    // The marks of the Advanced dialog's clicks: the files' and the modules' marks cleared;
    // the file row selected; the free modules among rows (those below rowCount) marked.
    void ClearFileMarks() { matcher_.ClearFileMarks(); }
    void ClearModuleMarks() { matcher_.ClearModuleMarks(); }
    void SelectFile(int row);
    void MarkFreeModules(const std::vector<int>& rows, int rowCount);

    // Starts the device search over the session's links and tables with the worksheet's port,
    // time-out and retry count, reporting to owner; requestedAddress is the Advanced dialog's
    // IP address (empty elsewhere). False when no search thread started.
    bool StartSearch(Window& owner, bool codedMessages, bool useSerial,
                     const std::string& requestedAddress = {});
    // The parameters StartSearch hands the search.
    SearchParams SearchParamsFor(Window& owner, bool codedMessages, bool useSerial,
                                 const std::string& requestedAddress);
    // Asks a running search to stop; it ends with its DiscoveryDone.
    void CancelSearch() { search_.Cancel(); }
    // Waits for an ended search's thread (see the owner's side above).
    void JoinSearch() { search_.Join(); }
    // Records of an earlier search or probe must not count for the next one.
    void ClearSerialEnumerate() { serialLink_.ClearEnumerate(); }
    void ClearDatagramEnumerate() { udpLink_.ClearEnumerate(); }
    // What a search found, forgotten (match entries must be gone first: they name modules).
    void ForgetDevices();
    // Every file and module forgotten, match entries first, for a search from scratch.
    void ForgetFilesAndModules();
    // The wizard's busy mark of a module's row: set, or cleared; ClearBusyModules clears all.
    void SetModuleBusy(int module, bool busy);
    void ClearBusyModules();
    // Every module's row shows failed (the wizard's, when no upgrade could start).
    void FailAllModules();
    // Takes settings as the session's own, as a worksheet gives them (the command line's, or
    // the Advanced dialog's choices); opens and closes no link.
    void ApplySettings(const WorksheetSettings& settings) { settings_ = settings; }

    // The events of the session's workers, as the owner's Window hands them over: status
    // lines to the view and the log, progress to the view's bar; a complete search frees every
    // module and names the master to the matcher; a module's result goes to its match entry
    // (in the wizard also to its module); the lists show what changed.
    void StatusText(std::string_view text, bool logIt) override;
    void ProgressRange(int steps) override;
    void ProgressStep() override;
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;

    // What the roads, views and the command line see; what changes any of it is an operation
    // of the session (or a worker it starts). The states of the match entries change under a
    // running job: read them with MatchState.
    const FileTable& Files() const { return files_; }
    const DeviceTable& Devices() const { return devices_; }
    const ModuleAddressTable& ModuleAddresses() const { return moduleAddresses_; }
    const ModuleTable& Modules() const { return modules_; }
    const MatchTable& Matches() const { return matches_; }
    uint32_t MatchState(int entry) const;
    const CFileMatcher& Matcher() const { return matcher_; }
    const CUdpLink& UdpLink() const { return udpLink_; }
    const WorksheetSettings& Settings() const { return settings_; }
    const CSerialLink& SerialLink() const { return serialLink_; }
    const CDeviceSearch& Search() const { return search_; }

private:
    // Tests put in place what a search or a worksheet would have filled.
    friend class test::SessionTables;
    // An upgrade run works on the session's links and tables themselves.
    friend UpgradeJobParams SessionJobParams(CUpgradeSession& session, Window& owner,
                                             int masterIndex, bool codedMessages,
                                             bool skipVersionCheck);

    bool OpenDatagramLink();
    bool OpenSerialLink();
    bool OpenSerialPort(const PortEntry& port);
    // A link that does not open: a box with the detailed text, or the wizard's system error.
    void ReportLinkFailure(int textId, const std::string& portName);
    // The entry's row takes a module's result (in the wizard also its module), and the match
    // list shows it.
    void OnModuleResult(int entry, uint32_t state);

    const DialogStyle style_;
    SessionView& view_;

    // Declared in the order of their dependencies: what a member uses is declared before it,
    // and so outlives it (the links file into the area; the search uses links and tables).
    ReplyArea area_;
    CSerialLink serialLink_;
    CUdpLink udpLink_;
    WorksheetSettings settings_;
    FileTable files_;
    DeviceTable devices_;
    ModuleAddressTable moduleAddresses_;
    ModuleTable modules_;
    MatchTable matches_;
    UpgradeLog log_;
    // Words the file, worksheet and matching outcomes as this session's dialog does.
    std::unique_ptr<MessagePolicy> policy_;
    CFileMatcher matcher_;
    CDeviceSearch search_;
};

}  // namespace quorvane
