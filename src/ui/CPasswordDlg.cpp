#include "ui/CPasswordDlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "platform/StringTable.h"
#include "ui/ScreenFit.h"
#include "ui_CPasswordDlg.h"

namespace quorvane {

namespace {

constexpr int kMsgInvalidPassword = 4886;

}  // namespace

CPasswordDlg::CPasswordDlg(DialogServices& services, DailyPassword password, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CPasswordDlg>()),
      services_(services),
      password_(password) {
    ui_->setupUi(this);
    connect(ui_->okButton_1, &QPushButton::clicked, this, &CPasswordDlg::accept);
    connect(ui_->cancelButton_2, &QPushButton::clicked, this, &CPasswordDlg::reject);
}

CPasswordDlg::~CPasswordDlg() = default;

// The OK button leads here, so the check cannot be skipped. QDialog::accept is named in full
// because a plain accept() would call this method again.
void CPasswordDlg::accept() {
    if (password_.Matches(ui_->passwordEdit_1024->text().toStdString())) {
        QDialog::accept();
        return;
    }
    services_.MessageBox(this, LoadString(kMsgInvalidPassword), {},
                         BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
    // Comes after the box, which has the dialog as its parent.
    QDialog::reject();
}

void CPasswordDlg::showEvent(QShowEvent* event) {
    FitToScreen(this);
    QDialog::showEvent(event);
}

}  // namespace quorvane
