#include "ui/CSelectMasterDlg.h"

#include <QListWidget>
#include <QPushButton>

#include "ui/ScreenFit.h"
#include "ui_CSelectMasterDlg.h"

namespace quorvane {

CSelectMasterDlg::CSelectMasterDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CSelectMasterDlg>()) {
    ui_->setupUi(this);
    connect(ui_->okButton_1, &QPushButton::clicked, this, &CSelectMasterDlg::accept);
    connect(ui_->cancelButton_2, &QPushButton::clicked, this, &CSelectMasterDlg::reject);
    connect(ui_->masterList_1004, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { accept(); });
}

CSelectMasterDlg::~CSelectMasterDlg() = default;

bool CSelectMasterDlg::AddName(const std::string& text) {
    if (Count() >= kMaxNames) {
        return false;
    }
    names_.push_back(text);
    return true;
}

void CSelectMasterDlg::showEvent(QShowEvent* event) {
    FillList();
    FitToScreen(this);
    QDialog::showEvent(event);
}

void CSelectMasterDlg::FillList() {
    QListWidget* list = ui_->masterList_1004;
    list->clear();
    for (const std::string& name : names_) {
        list->addItem(QString::fromStdString(name));
    }
    selection_ = 0;
    if (list->count() > 0) {
        list->setCurrentRow(0);
    }
}

void CSelectMasterDlg::accept() {
    const QList<QListWidgetItem*> selected = ui_->masterList_1004->selectedItems();
    // Rows are filled in the order of names_, so the row doubles as the name's index: with three
    // names and the last selected, selection_ becomes 2.
    selection_ = selected.isEmpty() ? -1 : ui_->masterList_1004->row(selected.front());
    QDialog::accept();
}

void CSelectMasterDlg::reject() {
    selection_ = -1;
    QDialog::reject();
}

}  // namespace quorvane
