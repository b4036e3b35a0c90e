#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/CWizardRoad.h"
#include "session/WizardView.h"
#include "ui/CUpgradeDialog.h"
#include "ui/WizardRowColours.h"

class QCloseEvent;
class QShowEvent;

namespace Ui {
class CUpgradeWizardDlg;
}

namespace quorvane {

// The upgrade wizard (template 215, "Firmware Upgrade Utility"): three pages on one window, a
// welcome page with the agreement text, a device page on which the worksheet's files are loaded
// and tested and the devices searched by themselves, and a finish page with the outcome. The
// road (CWizardRoad) holds the pages' rules; this dialog is its view: it lays the pages out,
// lists the modules with their row colours, describes the selected one, and hands the user's
// commands, the workers' messages and the timers to the road.
//
// How to use it: construct it (parent may be null), give it the log directory (the current
// directory at start-up), the worksheet's full path and whether "Quorvane.ini" was absent, then
// exec() it. Its initialisation runs when it is first shown: the agreement text
// "VNTLicenseAgreement.txt" of the current directory, the log opened for appending, "Check
// Firmware Version" checked. It ends with Accepted ("Finish", the close box) or Rejected
// (Cancel, Esc). Destroying it stops the workers and releases the session.
class CUpgradeWizardDlg : public CUpgradeDialog, public WizardView {
    Q_OBJECT

public:
    explicit CUpgradeWizardDlg(DialogServices& services, QWidget* parent = nullptr);
    ~CUpgradeWizardDlg() override;

    void SetWorksheetPath(const std::string& path) { road_->SetWorksheetPath(path); }
    void SetIniAbsent(bool absent) { road_->SetIniAbsent(absent); }
    // The program's path, whose ".hlp" sibling is the help file; by default the running
    // program's.
    void SetProgramPath(const std::string& path) { programPath_ = path; }
    // Shows the About box (template 131) over the wizard; the welcome page's "About" button
    // calls it. Without one the button does nothing.
    void SetShowAbout(std::function<void(QWidget* parent)> showAbout) {
        showAbout_ = std::move(showAbout);
    }

    CWizardRoad& Road() { return *road_; }
    // The help topic of the last "Help" (0 before one, or for the device page's default help).
    int LastHelpContext() const { return lastHelpContext_; }

    // WizardView.
    void PageChanged() override;
    void DeviceListChanged() override;
    void RepaintDeviceList() override;
    void ShowModuleRow(int module) override;
    void EndDialog(bool ok) override;

    // WindowHandler: the timers go to the road.
    void OnTimer(int id) override;

    // Esc and the Cancel button: the road's Cancel handling. Enter does nothing by itself.
    void reject() override;
    void accept() override {}

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The device list, scrolled to the module being upgraded when that is out of sight.
    void RepaintRows() override;
    // The road repaints its device rows itself.
    void RowStateChanged() override;

private:
    void Initialise();
    void SetDefaultButton(CWizardRoad::Button button);
    void DescribeSelection();
    void ShowHelp();
    void OnButton1036();

    std::unique_ptr<Ui::CUpgradeWizardDlg> ui_;
    std::unique_ptr<CWizardRoad> road_;
    WizardRowColours rowColours_;
    std::string programPath_;
    std::function<void(QWidget* parent)> showAbout_;
    bool initialised_ = false;
    int lastHelpContext_ = 0;
    // The module row that the next repaint brings into sight; -1 for none.
    int rowToShow_ = -1;
};

}  // namespace quorvane
