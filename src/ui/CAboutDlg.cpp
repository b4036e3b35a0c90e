/*
 * Fills the About box when it is built: the form's widgets are set up, the icon is drawn, and the
 * version statics trade their designed text for the value it names. The size is fitted to the
 * screen each time the box is shown.
 */
#include "ui/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <string>

#include "platform/VersionStrings.h"
#include "ui/AppIcon.h"
#include "ui/ControlId.h"
#include "ui/ScreenFit.h"
#include "ui_CAboutDlg.h"

namespace quorvane {

namespace {

constexpr int kFirstVersionStatic = 400;
constexpr int kLastVersionStatic = 404;
constexpr int kIconSize = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CAboutDlg>()) {
    ui_->setupUi(this);
    ui_->aboutIcon->setPixmap(ApplicationIcon().pixmap(kIconSize, kIconSize));
    connect(ui_->okButton_1, &QPushButton::clicked, this, &CAboutDlg::accept);
    for (int id = kFirstVersionStatic; id <= kLastVersionStatic; ++id) {
        QLabel* label = FindControl<QLabel>(this, id);
        if (label == nullptr) {
            continue;
        }
        std::string value;
        // The label's own text is the key, so a string without a value leaves its name showing.
        if (QueryVersionString(label->text().toStdString(), &value) && !value.empty()) {
            label->setText(QString::fromStdString(value));
        }
    }
}

// Defined here because unique_ptr needs the complete Ui::CAboutDlg to delete it.
CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::showEvent(QShowEvent* event) {
    FitToScreen(this);
    QDialog::showEvent(event);
}

}  // namespace quorvane
