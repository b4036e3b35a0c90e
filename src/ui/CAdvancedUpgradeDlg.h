#pragma once

#include <QAbstractItemView>
#include <QButtonGroup>
#include <memory>
#include <string>
#include <vector>

#include "session/CAdvancedRoad.h"
#include "ui/CUpgradeDialog.h"
#include "ui/SessionListModel.h"

namespace Ui {
class CAdvancedUpgradeDlg;
}

namespace quorvane {

// The Advanced Firmware Upgrade dialog (template 210): the hands-on road through an upgrade.
// The user builds the file list (a worksheet, or file by file), tests the files, picks the
// link and searches, pairs files with modules by hand or automatically and upgrades. Every
// control hands its event to the CAdvancedRoad, which holds the steps and the enabling rules;
// the dialog shows the road's tables in its three lists and its states in the controls.
//
// How to use it (the launcher): construct it, SetSkipVersionCheck, SetLogDirectory, exec().
// The initialisation (ports, settings, link, log) runs when it is first shown.
//
// Esc and the close box are the same here: while a search runs they cancel it, while an upgrade
// runs they first ask the Cancel button's question (No: the upgrade goes on); the dialog ends
// once the worker has sent its end message; otherwise the dialog ends at once.
class CAdvancedUpgradeDlg : public CUpgradeDialog {
    Q_OBJECT

public:
    CAdvancedUpgradeDlg(DialogServices& services, QWidget* parent = nullptr);
    ~CAdvancedUpgradeDlg() override;

    void SetSkipVersionCheck(bool skip) { road_->SetSkipVersionCheck(skip); }
    CAdvancedRoad& Road() { return *road_; }

    // SessionView.
    void RefreshFileList() override;
    void RefreshModuleList() override;
    void RefreshMatchList() override;
    void UpdateControls() override;

    // Esc and the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool WorkersRunning() override;
    void RepaintRows() override;

private:
    void SetUpLists();
    void ConnectHandlers();
    void ShowPorts();
    void AddFiles();
    void StartSearch();
    // Marks the IP address control's text when one of its numbers is above 255.
    void ShowAddressValidity();
    static bool AddressTextWrong(const QString& text);
    // The rows the list shows as selected, in ascending order; the first, or -1.
    static std::vector<int> SelectedRows(const QAbstractItemView* view);
    static int SelectedRow(const QAbstractItemView* view);

    std::unique_ptr<Ui::CAdvancedUpgradeDlg> ui_;
    std::unique_ptr<CAdvancedRoad> road_;
    SessionListModel* fileModel_ = nullptr;
    SessionListModel* moduleModel_ = nullptr;
    SessionListModel* matchModel_ = nullptr;
    QButtonGroup* linkButtons_ = nullptr;
    std::vector<CAdvancedRoad::ListedPort> shownPorts_;
    bool initialised_ = false;
};

}  // namespace quorvane
