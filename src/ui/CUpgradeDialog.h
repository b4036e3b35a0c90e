#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/ForwardingEvents.h"
#include "platform/WindowHandler.h"
#include "session/CUpgradeSession.h"
#include "session/DialogStyle.h"
#include "session/SessionView.h"
#include "ui/DialogServices.h"
#include "ui/PaintFold.h"
#include "ui/QtWindow.h"
#include "ui/StatusList.h"

namespace quorvane {

// The common base of the three upgrade dialogs: a dialog that owns one CUpgradeSession for its
// whole life, is that session's SessionView, and is the WindowHandler of the QtWindow that its
// workers report to.
//
// How to use it:
// - Derive, call setupUi(this) in the constructor, then AttachStatusList (list 1023),
//   AttachProgressBar (1014) and, for a list of match entries, AttachMatchList (colours by row
//   state, blinking busy row).
// - Give OwnerWindow() to the workers as their Window (roads, StartSearch, job parameters).
// - ForwardTo the road, so that the workers' events go to it (they go to the session until
//   then); override the events after which the dialog updates controls of its own; the SessionView
//   operations that the dialog shows (Refresh*, UpdateControls); OnTimer for timers of its own
//   (call the base for TIMER_BLINK and TIMER_CLOSE_WAIT); WorkersRunning when it runs a job.
// - To close while a worker runs: cancel the worker, then EndWhenWorkersStopped(result). The
//   dialog keeps handling the worker's events (boxes are declined unseen) and ends with result
//   on the first TIMER_CLOSE_WAIT at which WorkersRunning() is false.
// - In the derived destructor call RefuseWorkers() before any member that joins a worker (a
//   road) is destroyed; the session itself is destroyed by this base, after RefuseWorkers.
//
// Boxes, file choices, the master choice and the desktop opener go through the DialogServices.
class CUpgradeDialog : public QDialog,
                       public SessionView,
                       public WindowHandler,
                       public ForwardingEvents {
    Q_OBJECT

public:
    CUpgradeDialog(DialogStyle style, DialogServices& services, QWidget* parent);
    ~CUpgradeDialog() override;
    CUpgradeDialog(const CUpgradeDialog&) = delete;
    CUpgradeDialog& operator=(const CUpgradeDialog&) = delete;

    // The directory of the upgrade log (the launcher's working directory); opened by OpenLog.
    void SetLogDirectory(const std::string& directory) { logDirectory_ = directory; }
    const std::string& LogDirectory() const { return logDirectory_; }

    CUpgradeSession& Session() { return *session_; }
    QtWindow& OwnerWindow() { return *window_; }
    DialogServices& Services() { return services_; }
    const StatusList* Status() const { return statusList_.get(); }
    // The phase (0 or 1) of the busy rows' blinking.
    int BlinkPhase() const { return blinkPhase_; }

    // SessionView.
    void ShowStatusLine(const std::string& text) override;
    BoxResult ShowBox(const std::string& text, const std::string& caption, BoxStyle style) override;
    // The worksheet file dialog ("Worksheet Files (*.uws)" and all files).
    std::string ChooseWorksheet(const std::string& initialName) override;
    void RefreshFileList() override {}
    void RefreshModuleList() override {}
    // The rows' states or texts changed: repainted with the next coalesced repaint.
    void RefreshMatchList() override;
    void SetProgressRange(int steps) override;
    void StepProgress() override;
    void UpdateControls() override {}

    // WindowHandler: each event is forwarded; one that changes a row's state (busy, idle,
    // succeeded, failed) then calls RowStateChanged.
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;
    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override;
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override;
    // TIMER_BLINK: the busy rows change colour. TIMER_CLOSE_WAIT: see EndWhenWorkersStopped.
    void OnTimer(int id) override;

protected:
    // Keeps the dialog wholly on its screen (see FitToScreen).
    void showEvent(QShowEvent* event) override;

    void AttachStatusList(QListWidget* list);
    void AttachProgressBar(QProgressBar* bar);
    // Colours the rows of list (one row per match entry, in order) by their entries' states.
    void AttachMatchList(QAbstractItemView* list);

    // Opens the upgrade log of the log directory for appending.
    void OpenLog();
    // "View Log": the desktop opens the log.
    void ViewLog();

    // Rows' states changed: they are repainted once within kRowRepaintMs, however many changes
    // come meanwhile, or at the next blink if that comes first; a job's run of events thus
    // costs one paint, not one per event.
    void RepaintRowsSoon();
    // The coalesced repaint itself; the default repaints the attached match list.
    virtual void RepaintRows();
    // A worker's event changed a row's state; the default asks for the coalesced repaint, so
    // that the busy colour shows from the start, not from the first blink.
    virtual void RowStateChanged();

    // Whether a worker still runs; the default: the session's search.
    virtual bool WorkersRunning();
    // Ends the dialog with result once no worker runs any more (see the class comment).
    void EndWhenWorkersStopped(int result);
    bool IsEnding() const { return ending_; }
    // From now on the workers' calls are refused (see QtWindow::Close).
    void RefuseWorkers() { window_->Close(); }

private:
    DialogServices& services_;
    std::string logDirectory_;
    std::unique_ptr<QtWindow> window_;
    std::unique_ptr<CUpgradeSession> session_;
    std::unique_ptr<StatusList> statusList_;
    QProgressBar* progressBar_ = nullptr;
    std::unique_ptr<PaintFold> barPaint_;
    QAbstractItemView* matchList_ = nullptr;
    QTimer rowRepaint_;
    int progressStep_ = 0;
    int blinkPhase_ = 0;
    bool ending_ = false;
    int endResult_ = QDialog::Rejected;
};

}  // namespace quorvane
