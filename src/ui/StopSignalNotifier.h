#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <iterator>

#include "platform/SignalPipe.h"

namespace quorvane {

// Turns SIGTERM and SIGHUP (a service manager, kill, a closed terminal) into the close box of
// the window on top, so that a running upgrade is cancelled and waited for the way the close
// box does it instead of dying in the middle of a write. The handler only writes a byte to a
// pipe; the event loop reads it and closes the windows, one after another as each ends (a
// standard dialog, then the launcher that opened it). The dialogs cancel without their cancel
// or "stop the upgrade?" question (Stopping); a question that is already open is left to the
// user. One notifier at a time; the earlier dispositions come back with its end.
class StopSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject* parent = nullptr);
    ~StopSignalNotifier() override;
    StopSignalNotifier(const StopSignalNotifier&) = delete;
    StopSignalNotifier& operator=(const StopSignalNotifier&) = delete;

    // True once one of the signals has arrived.
    bool StopRequested() const { return stopRequested_; }
    // True while the windows are being closed by a stop signal (GUI thread only): nobody is
    // there to answer a question, so a dialog cancels its upgrade as the question's Yes would.
    static bool Stopping();

    static constexpr int kSignals[] = {SIGTERM, SIGHUP};
    static constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

private:
    void OnSignalByte();
    // Closes the window on top, unless it is a question waiting for the user.
    void CloseTopWindow();

    // SA_RESTART: the GUI thread's own waits go on; the pipe wakes its event loop.
    SignalPipe signals_{{std::begin(kSignals), std::end(kSignals)}, true};
    QSocketNotifier* notifier_ = nullptr;
    QTimer closeAgain_;
    bool stopRequested_ = false;
};

}  // namespace quorvane
