#pragma once

#include <QRect>
#include <QWidget>

class QListWidget;
class QProgressBar;

namespace quorvane {
class CUpgradeDialog;
}

namespace quorvane::test {

// widget's rectangle in the coordinates of its window.
QRect RectInWindow(const QWidget* widget);

// Shows that many status lines in the dialog, the last of them wider than the list, and lets
// the list lay them out.
void FillStatusList(CUpgradeDialog& dialog, int lines);

// Checks what a user sees of the status list over the progress bar: the last line lies whole
// inside the list's viewport, both scroll bars show and lie inside the list, the list and its
// scroll bars end above the progress bar, and the long line can be scrolled to.
void ExpectStatusListAboveProgressBar(QListWidget* list, QProgressBar* bar);

}  // namespace quorvane::test
