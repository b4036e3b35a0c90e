#include "ui/CStandardUpgradeDlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "discovery/ModuleAddress.h"
#include "ui/ColumnFitter.h"
#include "ui/StopSignalNotifier.h"
#include "ui_CStandardUpgradeDlg.h"

namespace quorvane {

namespace {

constexpr int kFileColumnWidth = 190;
constexpr int kDeviceColumnWidth = 186;

// The "Device" column: "model (hardware) : MID", or "model : MID" without a hardware string.
QString DeviceText(const ModuleInfo& module) {
    return QString::fromStdString(module.ModelText() + " : " +
                                  MidText(module.mid, module.addressLength));
}

}  // namespace

CStandardUpgradeDlg::CStandardUpgradeDlg(DialogServices& services, QWidget* parent)
    : CUpgradeDialog(DialogStyle::Standard, services, parent),
      ui_(std::make_unique<Ui::CStandardUpgradeDlg>()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    AttachStatusList(ui_->statusList_1023);
    AttachProgressBar(ui_->progressBar_1014);
    AttachMatchList(ui_->fileDeviceList_1005);
    new ColumnFitter(ui_->fileDeviceList_1005, {kFileColumnWidth, kDeviceColumnWidth});

    road_ = std::make_unique<CStandardRoad>(Session(), OwnerWindow());
    ForwardTo(road_.get());
    road_->SetStateChanged([this] { UpdateControls(); });

    connect(ui_->exitButton_1, &QPushButton::clicked, this, &CStandardUpgradeDlg::accept);
    connect(ui_->upgradeButton_1013, &QPushButton::clicked, this,
            &CStandardUpgradeDlg::OnUpgradeClicked);
    connect(ui_->cancelButton_1012, &QPushButton::clicked, this,
            &CStandardUpgradeDlg::OnCancelClicked);
    connect(ui_->viewLogButton_1017, &QPushButton::clicked, this, [this] { ViewLog(); });
    UpdateControls();
}

CStandardUpgradeDlg::~CStandardUpgradeDlg() {
    // The road joins its job: the job must find its calls refused, not waiting for this thread.
    RefuseWorkers();
    road_.reset();
}

// The flag is inverted for the road: 1 gives false, so versions are checked, while 0 or 2 gives
// true and skips the check.
void CStandardUpgradeDlg::SetCheckFirmwareVersion(int check) {
    road_->SetSkipVersionCheck(check != 1);
}

bool CStandardUpgradeDlg::InitDialog() {
    QTreeWidget* list = ui_->fileDeviceList_1005;
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    OpenLog();
    if (!road_->Start()) {
        done(QDialog::Accepted);
        return false;
    }
    return true;
}

int CStandardUpgradeDlg::exec() {
    if (!InitDialog()) {
        return result();
    }
    return QDialog::exec();
}

void CStandardUpgradeDlg::RefreshMatchList() {
    QTreeWidget* list = ui_->fileDeviceList_1005;
    const MatchTable& matches = Session().Matches();
    const FileTable& files = Session().Files();
    const ModuleTable& modules = Session().Modules();
    while (list->topLevelItemCount() > matches.count) {
        delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    }
    for (int row = 0; row < matches.count; ++row) {
        const MatchEntry& entry = matches[row];
        const QString file = files.Valid(entry.fileIndex)
                                 ? QString::fromStdString(files[entry.fileIndex].name)
                                 : QString();
        const QString device =
            modules.Valid(entry.moduleIndex) ? DeviceText(modules[entry.moduleIndex]) : QString();
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (item == nullptr) {
            item = new QTreeWidgetItem(list);
        }
        if (item->text(0) != file) {
            item->setText(0, file);
        }
        if (item->text(1) != device) {
            item->setText(1, device);
        }
    }
    // The colours follow the entries' states at every paint.
    CUpgradeDialog::RefreshMatchList();
}

void CStandardUpgradeDlg::UpdateControls() {
    ui_->exitButton_1->setEnabled(road_->ExitEnabled());
    ui_->upgradeButton_1013->setEnabled(road_->UpgradeEnabled());
    ui_->cancelButton_1012->setEnabled(road_->CancelEnabled());
    ui_->viewLogButton_1017->setEnabled(road_->ViewLogEnabled());
}

void CStandardUpgradeDlg::UpgradeDone(int result) {
    CUpgradeDialog::UpgradeDone(result);
    RefreshMatchList();
}

void CStandardUpgradeDlg::OnUpgradeClicked() {
    road_->StartUpgrade();
}

void CStandardUpgradeDlg::OnCancelClicked() {
    road_->CancelQuestion();
}

void CStandardUpgradeDlg::reject() {
    if (IsEnding()) {
        return;
    }
    if (road_->IsUpgrading()) {
        // A key press must not end a firmware write unasked: the Cancel button's question
        // first; Yes cancels the job and the dialog ends with OK once it has stopped. A stop
        // signal has nobody to ask and cancels as Yes would.
        if (StopSignalNotifier::Stopping()) {
            road_->ConfirmCancel();
            EndWhenWorkersStopped(QDialog::Accepted);
        } else if (road_->CancelQuestion()) {
            EndWhenWorkersStopped(QDialog::Accepted);
        }
        return;
    }
    if (road_->CancelSearch()) {
        EndWhenWorkersStopped(QDialog::Rejected);
        return;
    }
    QDialog::reject();
}

bool CStandardUpgradeDlg::WorkersRunning() {
    // Widens the base's check, which asks only about the search, so that the closing wait also
    // covers the upgrade and its job thread.
    return road_->IsUpgrading() || road_->Job().IsRunning() || Session().Search().IsRunning();
}

}  // namespace quorvane
