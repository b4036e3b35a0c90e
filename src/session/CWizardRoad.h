#pragma once

#include <cstdint>
#include <string>

#include "platform/ForwardingEvents.h"
#include "session/CUpgradeSession.h"
#include "session/WizardView.h"
#include "upgrade/CUpgradeJob.h"

namespace quorvane {

class Window;

// The upgrade wizard's road through a session, without its windows: three pages on one window
// (welcome with the agreement, devices, finish), the automatic sequence that loads, tests,
// finds the serial port and searches by itself, the upgrade started from the device page, and
// the Cancel and close handling of every page. Failures are reported in the coded style. The
// road owns the session's upgrade job. Every operation runs on the owner's thread.
//
// owner is the window (or console loop) that the search and the job report to, and whose timers
// the road sets; it hands every event of the workers to the road (its OwnerEvents, which hand
// each on to the session first) and every timer
// (TIMER_AUTO_START, TIMER_BLINK, TIMER_CLOSE_WAIT) to OnTimer. The view shows what the road's
// state says (GetPage, NextEnabled and the others) whenever PageChanged is called.
class CWizardRoad : public ForwardingEvents {
public:
    enum class Page { Welcome = 0, Devices = 1, Upgrading = 10, Finished = 11 };
    // The default push button (it also has the focus).
    enum class Button { Next, Cancel };
    // What the road is doing, whichever page it shows.
    enum class State {
        Idle,              // waiting for the user
        AutoStartPending,  // the device page is shown; its timer starts the automatic sequence
        InSequence,        // worksheet, Load & Test, the link (and the port scan) run
        Searching,         // a search runs
        Upgrading,         // the job runs
        Ended,             // the dialog has been told to end
    };

    // The agreement text shown on the welcome page: this file of the current directory, at
    // most this many bytes of it.
    static constexpr const char* kAgreementFileName = "VNTLicenseAgreement.txt";
    static constexpr int kMaxAgreementBytes = 10240;
    // Page texts (string-table numbers).
    static constexpr int kTextWelcome = 0x1400;
    static constexpr int kTextDevices = 0x1401;
    static constexpr int kTextSucceeded = 0x1402;
    static constexpr int kTextFailed = 0x1403;
    static constexpr int kTextCanceled = 0x1404;
    // Help topics by page; 0 is the dialog's default help.
    static constexpr int kHelpWelcome = 262359;
    static constexpr int kHelpUpgrading = 262360;
    static constexpr int kHelpFailed = 262361;
    static constexpr int kHelpDefault = 0;
    // The selected mark of a module's matchState during matching.
    static constexpr int kModuleMark = 0x80;

    CWizardRoad(CUpgradeSession& session, Window& owner, WizardView& view);
    // Cancels a search or a run that still goes on and joins its thread (the owner must still
    // answer the workers' calls then, or refuse them as a quit message loop does).
    ~CWizardRoad() override;
    CWizardRoad(const CWizardRoad&) = delete;
    CWizardRoad& operator=(const CWizardRoad&) = delete;

    // Set by the program's start before Initialise: the directory of the upgrade log (the
    // current directory at start-up), the worksheet's full path, and whether "Quorvane.ini" was
    // absent (no "About" button then).
    void SetLogDirectory(const std::string& directory) { logDirectory_ = directory; }
    void SetWorksheetPath(const std::string& path) { worksheetPath_ = path; }
    void SetIniAbsent(bool absent) { iniAbsent_ = absent; }
    const std::string& WorksheetPath() const { return worksheetPath_; }

    // The dialog's initialisation: the agreement text from the current directory, the log
    // opened for appending, "Check Firmware Version" checked, "I Agree" selected, the welcome
    // page.
    void Initialise();
    // At most kMaxAgreementBytes of the file at path, up to a NUL byte; empty when it does not
    // open.
    static std::string ReadAgreement(const std::string& path);
    const std::string& AgreementText() const { return agreement_; }

    // The user's commands.
    void Next();
    void Back();
    // "I Agree" (true) or "I Don't Agree" (false) selected.
    void SetAgreed(bool agreed);
    void SetCheckFirmwareVersion(bool checked);
    // The dialog's cancel command: the Cancel button or the Esc key.
    void Cancel();
    // The window's close box. askFirst false: during an upgrade it stops as the question's Yes
    // would, unasked (a stop signal, with nobody there to answer).
    void Close(bool askFirst = true);
    // The Yes of the stop warning without asking (Ctrl-C on a console): cancels a running
    // upgrade, which then ends on the finish page.
    void ConfirmCancel();

    void OnTimer(int id);
    // The workers' events that move the road and its device rows on, after the session has
    // seen them.
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;

    // What the view shows.
    Page GetPage() const { return page_; }
    int PageTextId() const { return pageText_; }
    bool Agreed() const { return agreed_; }
    bool NextEnabled() const { return nextEnabled_; }
    bool BackEnabled() const { return backEnabled_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool CheckVersionEnabled() const { return checkVersionEnabled_; }
    bool CheckVersionChecked() const { return !skipVersionCheck_; }
    Button DefaultButton() const { return defaultButton_; }
    // "Next >" reads "Finish" on the finish page.
    bool NextIsFinish() const { return page_ == Page::Finished; }
    // Button 1036: "About" on the welcome page (hidden when the ini file is absent), "View Log"
    // elsewhere.
    bool AboutShown() const { return page_ == Page::Welcome; }
    bool Button1036Visible() const { return page_ != Page::Welcome || !iniAbsent_; }
    // The help topic of the current page (kHelpDefault on the device page).
    int HelpContext() const;
    // The wizard's help file: the program's path with its extension replaced by "hlp" (".hlp"
    // appended when its file name has none).
    static std::string HelpFilePath(const std::string& programPath);

    // True from "Next >" on the welcome page until the search has ended: the automatic sequence
    // is pending or its search runs.
    State GetState() const { return state_; }
    bool Busy() const {
        return state_ == State::AutoStartPending || state_ == State::InSequence ||
               state_ == State::Searching;
    }
    bool IsUpgrading() const { return state_ == State::Upgrading; }
    // The last finishing's result (0 upgraded, 1 failed, 2 canceled); -1 before the finish page.
    int FinishResult() const { return finishResult_; }
    bool FinishSucceeded() const { return finishResult_ == 0 || finishResult_ == 2; }
    bool Ended() const { return state_ == State::Ended; }

    // The device list: its rows are the first ListedModules() modules of the session.
    int ListedModules() const { return listedModules_; }
    std::string RowLabel(int module) const;
    // The matchState of the row's module, which its colour shows; 0 (free) for no module.
    int RowState(int module) const;
    // The description of a module (control 1035), CR LF line ends.
    std::string Description(int module) const;

    CUpgradeJob& Job() { return job_; }
    // Waits for the job's thread after its UpgradeDone has been handled.
    void JoinJob() { job_.Join(); }

private:
    void ShowWelcomePage();
    void RunAutomaticSequence();
    // Tries every listed serial port; true with the serial link open on the port that answered.
    bool ScanSerialPorts();
    bool StartSearch();
    void OnSearchDone(bool complete);
    void StartUpgrade();
    void Finish(int result);
    // The stop warning during an upgrade; true on Yes. The job is paused while it is open.
    bool AskStop();
    void End(bool ok);
    void SetDefault(Button button) { defaultButton_ = button; }
    void Changed() { view_.PageChanged(); }

    CUpgradeSession& session_;
    Window& owner_;
    WizardView& view_;

    std::string logDirectory_;
    std::string worksheetPath_;
    bool iniAbsent_ = false;
    std::string agreement_;

    Page page_ = Page::Welcome;
    int pageText_ = kTextWelcome;
    bool devicePageEntered_ = false;
    bool agreed_ = true;
    bool skipVersionCheck_ = false;
    bool nextEnabled_ = true;
    bool backEnabled_ = false;
    bool cancelEnabled_ = true;
    bool checkVersionEnabled_ = true;
    Button defaultButton_ = Button::Next;

    State state_ = State::Idle;
    // The last search ended complete with at least one module.
    bool modulesFound_ = false;
    // The close box was answered Yes during an upgrade: end once the finish page is reached.
    bool closeWhenFinished_ = false;
    // The close box during a search: end once the search has stopped.
    bool closeWhenSearchEnds_ = false;
    int finishResult_ = -1;
    int masterIndex_ = -1;
    int listedModules_ = 0;

    CUpgradeJob job_;
};

}  // namespace quorvane
