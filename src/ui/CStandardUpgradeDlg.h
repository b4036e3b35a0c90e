#pragma once

#include <memory>

#include "session/CStandardRoad.h"
#include "ui/CUpgradeDialog.h"

namespace Ui {
class CStandardUpgradeDlg;
}

namespace quorvane {

// The Standard Firmware Upgrade dialog (template 212): the short road through an upgrade from
// one worksheet. Its initialisation asks for the worksheet and runs the start sequence (load,
// Load & Test, the serial auto-detection, the search) before the dialog is first shown; the
// automatic pairing fills list 1005, "Upgrade" runs the job, and every file/module pair shows
// its result in its row's colour. The road itself is CStandardRoad; this class is its view and
// keeps the dialog's rules: the buttons by the road's state, the colours, the blinking, closing.
//
// How to use it: construct, SetCheckFirmwareVersion, SetLogDirectory, then exec(), which runs
// the initialisation and shows the dialog only when the start sequence did not end it. (Tests
// call InitDialog() and show() instead.)
//
// Closing: the close box or Esc during an upgrade first ask the Cancel button's question; No
// lets the upgrade go on, Yes cancels the job and ends the dialog with OK once the job has
// ended (TIMER_CLOSE_WAIT); during a search they cancel the
// search and end it with Cancel once the search has ended. Meanwhile the workers' messages are
// still handled and their boxes declined unseen. No worker outlives the dialog.
class CStandardUpgradeDlg : public CUpgradeDialog {
    Q_OBJECT

public:
    explicit CStandardUpgradeDlg(DialogServices& services, QWidget* parent = nullptr);
    ~CStandardUpgradeDlg() override;

    // The launcher's "Check Firmware Version" box: unchecked (anything but 1) pairs older
    // files without a question and has the job compare no versions.
    void SetCheckFirmwareVersion(int check);

    // The dialog's initialisation: the list's columns, the log, the start sequence. False when
    // the sequence ended the dialog (result() is then Accepted); it must not be shown then.
    bool InitDialog();
    int exec() override;

    CStandardRoad& Road() { return *road_; }
    bool IsUpgrading() const { return road_->IsUpgrading(); }

    // SessionView: list 1005 from the match list; the buttons from the road's state.
    void RefreshMatchList() override;
    void UpdateControls() override;

    // WindowHandler: the job's end also refreshes the match list.
    void UpgradeDone(int result) override;

    // Esc and the close box.
    void reject() override;

protected:
    bool WorkersRunning() override;

private:
    void OnUpgradeClicked();
    void OnCancelClicked();

    std::unique_ptr<Ui::CStandardUpgradeDlg> ui_;
    std::unique_ptr<CStandardRoad> road_;
};

}  // namespace quorvane
