/*
 * The modal calls run a dialog to its end and turn the outcome into plain results, so callers see
 * no Qt dialog types. For a message box one table of buttons works in both directions: it decides
 * what is shown and which button is the default, then maps the pressed button to the answer. Both
 * file choosers translate their filter text in the same way. Nothing is kept between calls.
 */
#include "ui/QtDialogServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "platform/DecliningButton.h"
#include "ui/ApplicationIdentity.h"
#include "ui/CSelectMasterDlg.h"
#include "ui/FileDialogFilter.h"
#include "ui/ScreenFit.h"

namespace quorvane {

namespace {

struct ButtonOfBox {
    QMessageBox::StandardButton button;
    BoxResult result;
};

// The order matters: MessageBox uses the default button's number as an index into this list. The
// list is never empty, even for a value outside the enumeration, so index 0 can be used as the
// fallback.
std::vector<ButtonOfBox> ButtonsOf(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return {{QMessageBox::Ok, BoxResult::Ok}};
        case BoxButtons::OkCancel:
            return {{QMessageBox::Ok, BoxResult::Ok}, {QMessageBox::Cancel, BoxResult::Cancel}};
        case BoxButtons::YesNo:
            return {{QMessageBox::Yes, BoxResult::Yes}, {QMessageBox::No, BoxResult::No}};
        case BoxButtons::RetryCancel:
            return {{QMessageBox::Retry, BoxResult::Retry},
                    {QMessageBox::Cancel, BoxResult::Cancel}};
    }
    return {{QMessageBox::Ok, BoxResult::Ok}};
}

QMessageBox::Icon IconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None:
            return QMessageBox::NoIcon;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Information:
            return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The parent may be a widget inside a dialog, so the title is read from its top-level window. The
// program's caption is used only when there is neither a caption nor a parent.
QString CaptionFor(QWidget* parent, const std::string& caption) {
    if (!caption.empty()) {
        return QString::fromStdString(caption);
    }
    if (parent != nullptr) {
        return parent->window()->windowTitle();
    }
    return QString::fromUtf8(kProgramCaption);
}

// The texts were written for CR LF line ends.
QString BoxText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// A box whose owner is not shown yet (a dialog still initialising) would open over the hidden
// owner's corner; it opens over the launcher or the screen's middle instead. The box takes its
// final size as it is shown, so it is placed then.
class OwnerCentredBox : public QMessageBox {
public:
    OwnerCentredBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(icon, title, text, QMessageBox::NoButton, parent) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (parentWidget() != nullptr && !parentWidget()->window()->isVisible()) {
            CentreOnOwner(this, parentWidget());
        }
    }
};

}  // namespace

BoxResult QtDialogServices::MessageBox(QWidget* parent, const std::string& text,
                                       const std::string& caption, BoxStyle style) {
    OwnerCentredBox box(IconOf(style.icon), CaptionFor(parent, caption), BoxText(text), parent);
    const std::vector<ButtonOfBox> buttons = ButtonsOf(style.buttons);
    QMessageBox::StandardButtons standard;
    for (const ButtonOfBox& b : buttons) {
        standard |= b.button;
    }
    box.setStandardButtons(standard);
    // A number outside the list falls back to the first button: for YesNo, 1 makes No the default,
    // while -1 or 2 makes it Yes.
    const size_t defaultIndex =
        style.defaultButton >= 0 ? static_cast<size_t>(style.defaultButton) : 0;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].button);
    const int pressed = box.exec();
    for (const ButtonOfBox& b : buttons) {
        if (pressed == b.button) {
            return b.result;
        }
    }
    // Reached when exec returns a value that matches none of the buttons shown; the question then
    // counts as declined.
    return DecliningButton(style.buttons);
}

// The names are added before exec, which blocks until the dialog closes. The selection is read
// only after acceptance; a cancelled choice carries -1.
MasterChoice QtDialogServices::SelectMaster(QWidget* parent,
                                            const std::vector<std::string>& names) {
    CSelectMasterDlg dialog(parent);
    for (const std::string& name : names) {
        dialog.AddName(name);
    }
    const bool ok = dialog.exec() == QDialog::Accepted;
    return MasterChoice{ok, ok ? dialog.GetSelection() : -1};
}

// Qt wants the filters in one string separated by ";;", so "Worksheet Files (*.uws)|*.uws|All
// Files (*.*)|*.*||" is passed as "Worksheet Files (*.uws);;All Files (*.*)". Cancelling gives a
// null QString, which becomes the empty result.
std::string QtDialogServices::ChooseOpenFile(QWidget* parent, const std::string& filter,
                                             const std::string& initialName) {
    const QString path =
        QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(initialName),
                                     NameFiltersOf(filter).join(QStringLiteral(";;")));
    return path.toStdString();
}

std::vector<std::string> QtDialogServices::ChooseOpenFiles(QWidget* parent,
                                                           const std::string& filter,
                                                           const std::string& initialName) {
    const QStringList paths =
        QFileDialog::getOpenFileNames(parent, QString(), QString::fromStdString(initialName),
                                      NameFiltersOf(filter).join(QStringLiteral(";;")));
    std::vector<std::string> chosen;
    for (const QString& path : paths) {
        chosen.push_back(path.toStdString());
    }
    return chosen;
}

bool QtDialogServices::OpenWithDesktop(const std::string& target) {
    if (target.empty()) {
        return false;
    }
    const QString text = QString::fromStdString(target);
    // An absolute path must not be parsed as a URL: in "/tmp/a#1.txt" the part after '#' would be
    // taken for a fragment and lost from the file name. Text that doesn't start with '/' is parsed
    // as a URL.
    const QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    return QDesktopServices::openUrl(url);
}

}  // namespace quorvane
