/*
 * Gives the read-only line and plain-text edits below a widget the window's background colour, and
 * the editable ones their parent's normal colours.
 */
#include "ui/ReadOnlyLook.h"

#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>

namespace quorvane {

namespace {

void ShowAs(QWidget* edit, bool readOnly) {
    // Starting from the parent's palette, not the edit's own, lets a repeated call remove the grey
    // once an edit has become editable.
    QPalette palette =
        edit->parentWidget() != nullptr ? edit->parentWidget()->palette() : edit->palette();
    if (readOnly) {
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    }
    edit->setPalette(palette);
}

}  // namespace

void ShowReadOnlyEdits(QWidget* root) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        // A combo box's own line edit follows its combo box.
        if (qobject_cast<QWidget*>(edit->parent()) != nullptr &&
            edit->parent()->inherits("QComboBox")) {
            continue;
        }
        ShowAs(edit, edit->isReadOnly());
    }
    for (QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>()) {
        ShowAs(edit, edit->isReadOnly());
    }
}

}  // namespace quorvane
