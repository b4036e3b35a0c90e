#include "ui/CUpgradeDialog.h"

#include <atomic>

#include "files/MatchEntry.h"
#include "platform/DecliningButton.h"
#include "platform/StringTable.h"
#include "protocol/OwnerTimers.h"
#include "ui/MatchRowColours.h"
#include "ui/ReadOnlyLook.h"
#include "ui/RowColourDelegate.h"
#include "ui/ScreenFit.h"

namespace quorvane {

namespace {

constexpr int kWorksheetFilter = 10000;
// The progress bar's range before the first ProgressRange and after a reset.
constexpr int kInitialProgressRange = 100;
// Below what the eye takes for a delay, and well under the blink period.
constexpr int kRowRepaintMs = 30;

}  // namespace

CUpgradeDialog::CUpgradeDialog(DialogStyle style, DialogServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      window_(std::make_unique<QtWindow>(*this)),
      session_(std::make_unique<CUpgradeSession>(style, *this)) {
    rowRepaint_.setSingleShot(true);
    rowRepaint_.setInterval(kRowRepaintMs);
    connect(&rowRepaint_, &QTimer::timeout, this, [this] { RepaintRows(); });
    ForwardTo(session_.get());
}

CUpgradeDialog::~CUpgradeDialog() {
    // The session joins its search; the search must find its calls refused by then, not
    // waiting for this thread.
    RefuseWorkers();
    // Reset here in the body, while the members the session may still reach through its view, such
    // as the status list, are alive.
    session_.reset();
}

void CUpgradeDialog::showEvent(QShowEvent* event) {
    ShowReadOnlyEdits(this);
    FitToScreen(this);
    QDialog::showEvent(event);
}

void CUpgradeDialog::AttachStatusList(QListWidget* list) {
    statusList_ = std::make_unique<StatusList>(list);
}

void CUpgradeDialog::AttachProgressBar(QProgressBar* bar) {
    progressBar_ = bar;
    barPaint_ = std::make_unique<PaintFold>(bar);
    progressBar_->setRange(0, kInitialProgressRange);
    progressBar_->setValue(0);
}

void CUpgradeDialog::AttachMatchList(QAbstractItemView* list) {
    matchList_ = list;
    auto colours = [this](int row, bool) {
        // QDialog's destructor hides the list, which may lay it out again, after the session
        // has gone.
        if (!session_) {
            return RowColours{};
        }
        if (!session_->Matches().Valid(row)) {
            return RowColours{};
        }
        return MatchRowColours(session_->MatchState(row), blinkPhase_);
    };
    list->setItemDelegate(new RowColourDelegate(colours, list));
}

void CUpgradeDialog::ShowStatusLine(const std::string& text) {
    if (statusList_) {
        statusList_->Append(text);
    }
}

BoxResult CUpgradeDialog::ShowBox(const std::string& text, const std::string& caption,
                                  BoxStyle style) {
    // A dialog on its way out asks nothing more, whoever asks.
    if (ending_) {
        return DecliningButton(style.buttons);
    }
    return services_.MessageBox(this, text, caption, style);
}

std::string CUpgradeDialog::ChooseWorksheet(const std::string& initialName) {
    return services_.ChooseOpenFile(this, LoadString(kWorksheetFilter), initialName);
}

void CUpgradeDialog::RefreshMatchList() {
    RepaintRowsSoon();
}

void CUpgradeDialog::RepaintRowsSoon() {
    if (!rowRepaint_.isActive()) {
        rowRepaint_.start();
    }
}

void CUpgradeDialog::RepaintRows() {
    if (matchList_ != nullptr) {
        matchList_->viewport()->update();
    }
}

void CUpgradeDialog::RowStateChanged() {
    RepaintRowsSoon();
}

void CUpgradeDialog::SetProgressRange(int steps) {
    progressStep_ = 0;
    if (progressBar_ == nullptr) {
        return;
    }
    // QProgressBar paints itself at once whenever its value moves visibly.
    barPaint_->Hold();
    // A range of 0..0 would make a Qt bar a busy indicator; a reset shows the empty bar.
    progressBar_->setRange(0, steps > 0 ? steps : kInitialProgressRange);
    progressBar_->setValue(0);
}

void CUpgradeDialog::StepProgress() {
    ++progressStep_;
    if (progressBar_ != nullptr) {
        barPaint_->Hold();
        progressBar_->setValue(progressStep_ <= progressBar_->maximum() ? progressStep_
                                                                        : progressBar_->maximum());
    }
}

void CUpgradeDialog::ModuleBusy(int module) {
    ForwardingEvents::ModuleBusy(module);
    RowStateChanged();
}

void CUpgradeDialog::ModuleSucceeded(int entry) {
    ForwardingEvents::ModuleSucceeded(entry);
    RowStateChanged();
}

void CUpgradeDialog::ModuleFailed(int entry) {
    ForwardingEvents::ModuleFailed(entry);
    RowStateChanged();
}

void CUpgradeDialog::ModuleIdle(int entry) {
    ForwardingEvents::ModuleIdle(entry);
    RowStateChanged();
}

BoxResult CUpgradeDialog::OnMessageBox(const std::string& text, const std::string& caption,
                                       BoxStyle style) {
    return ShowBox(text, caption, style);
}

MasterChoice CUpgradeDialog::OnSelectMaster(const std::vector<std::string>& names) {
    return services_.SelectMaster(this, names);
}

void CUpgradeDialog::OnTimer(int id) {
    switch (id) {
        case TIMER_BLINK:
            blinkPhase_ ^= 1;
            rowRepaint_.stop();
            RepaintRows();
            break;
        case TIMER_CLOSE_WAIT:
            if (!WorkersRunning()) {
                window_->KillTimer(TIMER_CLOSE_WAIT);
                done(endResult_);
            }
            break;
        default:
            break;
    }
}

void CUpgradeDialog::OpenLog() {
    session_->OpenLog(logDirectory_);
}

void CUpgradeDialog::ViewLog() {
    services_.OpenWithDesktop(session_->Log().Path());
}

bool CUpgradeDialog::WorkersRunning() {
    return session_->Search().IsRunning();
}

void CUpgradeDialog::EndWhenWorkersStopped(int result) {
    // The flag and the result are stored before the timer starts, because ShowBox declines boxes
    // by the one and the final tick passes the other to done(). This returns at once; the dialog
    // stays open until a tick finds no worker running.
    ending_ = true;
    endResult_ = result;
    window_->BeginClosing();
    window_->SetTimer(TIMER_CLOSE_WAIT, kCloseWaitPeriodMs);
}

}  // namespace quorvane
