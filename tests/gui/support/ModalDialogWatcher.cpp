#include "support/ModalDialogWatcher.h"

#include <QApplication>
#include <QWidget>

namespace quorvane::test {

ModalDialogWatcher::ModalDialogWatcher(Handler handler, int periodMs)
    : handler_(std::move(handler)) {
    connect(&timer_, &QTimer::timeout, this, &ModalDialogWatcher::Look);
    timer_.start(periodMs);
}

void ModalDialogWatcher::Look() {
    // A handler that opens a dialog of its own runs a nested loop in which the timer fires
    // again; that dialog is not handed to it a second time meanwhile.
    if (inHandler_) {
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    inHandler_ = true;
    if (handler_(modal)) {
        ++handled_;
    }
    inHandler_ = false;
}

}  // namespace quorvane::test
