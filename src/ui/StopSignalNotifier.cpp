#include "ui/StopSignalNotifier.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QWidget>

namespace quorvane {

namespace {

// Whether the current notifier has been told to stop; read by the dialogs' close paths.
bool stopping = false;

// How often the windows left open are closed after a stop, while one still winds its job down.
constexpr int kCloseAgainMs = 250;

}  // namespace

StopSignalNotifier::StopSignalNotifier(QObject* parent) : QObject(parent) {
    closeAgain_.setInterval(kCloseAgainMs);
    connect(&closeAgain_, &QTimer::timeout, this, &StopSignalNotifier::CloseTopWindow);
    if (signals_.ReadFd() < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(signals_.ReadFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignalNotifier::OnSignalByte);
}

StopSignalNotifier::~StopSignalNotifier() {
    stopping = false;
    // The notifier watches the pipe that signals_ closes when it goes.
    delete notifier_;
}

void StopSignalNotifier::OnSignalByte() {
    signals_.Drain();
    stopRequested_ = true;
    stopping = true;
    CloseTopWindow();
    closeAgain_.start();
}

bool StopSignalNotifier::Stopping() {
    return stopping;
}

void StopSignalNotifier::CloseTopWindow() {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr) {
        // A dialog that is not modal (shown rather than executed): the last visible one.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QDialog*>(widget) != nullptr) {
                top = widget;
            }
        }
    }
    if (top == nullptr) {
        closeAgain_.stop();
        return;
    }
    if (qobject_cast<QMessageBox*>(top) != nullptr) {
        return;
    }
    top->close();
}

}  // namespace quorvane
