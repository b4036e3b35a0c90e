#include "ui/StopSignalNotifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <atomic>
#include <cerrno>

namespace quorvane {

namespace {

// Whether the current notifier has been told to stop; read by the dialogs' close paths.
bool stopping = false;

// The write end of the current notifier's pipe, for the handler.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// How often the windows left open are closed after a stop, while one still winds its job down.
constexpr int kCloseAgainMs = 250;

void OnStopSignal(int) {
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

StopSignalNotifier::StopSignalNotifier(QObject* parent) : QObject(parent) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    signalPipe.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignalNotifier::OnSignalByte);
    closeAgain_.setInterval(kCloseAgainMs);
    connect(&closeAgain_, &QTimer::timeout, this, &StopSignalNotifier::CloseTopWindow);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
    }
}

StopSignalNotifier::~StopSignalNotifier() {
    stopping = false;
    for (int i = 0; i < kSignalCount; ++i) {
        if (installed_[i]) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    signalPipe.store(-1);
    for (int fd : pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void StopSignalNotifier::OnSignalByte() {
    char bytes[16];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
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
