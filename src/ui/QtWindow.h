#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/SendingWindow.h"
#include "platform/Window.h"
#include "platform/WindowHandler.h"

namespace quorvane {

// The owner window of a dialog's workers: every call is carried onto the GUI thread (the thread
// that constructed it) and handed to the WindowHandler there, usually the dialog itself.
//
// How to use it: construct it on the GUI thread with the dialog as handler, give it to the
// workers as their Window, and let the GUI thread run its event loop while they work.
// - From a worker, the events, MessageBox, SelectMaster, SetTimer and KillTimer post the call
//   to the GUI thread and block until the handler has run it there (a blocking queued
//   invocation); on the GUI thread itself they call the handler directly.
// - Timers are QTimers owned by this object; each period calls OnTimer(id) on the GUI thread.
// - BeginClosing(): the dialog is on its way out and waits for a worker to end. Boxes and the
//   master choice are no longer shown but answered at once with the declining button (Cancel,
//   No; Ok for a box that has only Ok) and Cancel; events and timers still reach the handler,
//   so the dialog sees the worker's last event.
// - Close(): nothing reaches the handler any more. Calls waiting for the GUI thread and every
//   later call return at once with a refusal (events unhandled, boxes the declining button, the
//   master choice Cancel, timers nothing) and the timers stop. Call it before a dialog joins a
//   worker that may still call it (the destructor of a session or a road), so the GUI thread
//   never blocks on a worker that waits for the GUI thread; the destructor calls it too.
//
// Destroy it on the GUI thread. A worker blocked in a call when it is destroyed is released
// with the refusal and touches nothing of this object afterwards.
//
// ProgressStep from a worker does not block: the step is counted, and the GUI thread hands the
// counted steps to the handler before anything else it runs for this window, and otherwise
// within kStepFoldMs, so that a transfer's steps fold into a few repaints. Steps still counted
// when the window closes are dropped with everything else.
class QtWindow : public QObject, public SendingWindow {
    Q_OBJECT

public:
    explicit QtWindow(WindowHandler& handler, QObject* parent = nullptr);
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    void ProgressStep() override;
    BoxResult MessageBox(const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    MasterChoice SelectMaster(const std::vector<std::string>& names) override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;

    // Longest time a counted step waits for the GUI thread when nothing else comes.
    static constexpr int kStepFoldMs = 20;

    void BeginClosing();
    void Close();
    bool IsClosing() const;
    bool IsClosed() const;
    // True on the thread that constructed this window.
    bool IsGuiThread() const { return std::this_thread::get_id() == guiThread_; }
    // Whether timer id runs (GUI thread only).
    bool IsTimerActive(int id) const;

private:
    enum class Phase { Open, Closing, Closed };

    // One call waiting for the GUI thread. It lives on the caller's stack until done.
    struct Call {
        const std::function<void()>* work = nullptr;
        bool done = false;
        bool ran = false;
    };
    // The state that a blocked caller still needs after it has been released, shared with it
    // so that it may outlive this object.
    struct Channel {
        std::mutex mutex;
        std::condition_variable released;
        std::deque<Call*> queue;
        Phase phase = Phase::Open;
        // Progress steps counted and not yet handed to the handler, and whether a hand-over
        // is on its way to the GUI thread.
        std::atomic<int> pendingSteps{0};
        std::atomic<bool> stepsQueued{false};
    };

    // Runs work on the GUI thread unless the window refuses it (closed, or a box while
    // closing when isBox is set); true when it ran.
    bool Invoke(const std::function<void()>& work, bool isBox);
    // GUI thread: runs the oldest waiting call.
    Q_INVOKABLE void RunNextCall();
    // GUI thread: hands counted steps to the handler within kStepFoldMs.
    Q_INVOKABLE void FoldSteps();
    // GUI thread: hands the counted steps to the handler now (drops them once closed).
    void HandPendingSteps();
    // Runs deliver(handler_) on the GUI thread unless the window is closed.
    void Send(const std::function<void(OwnerEvents&)>& deliver) override;

    WindowHandler& handler_;
    const std::thread::id guiThread_;
    std::shared_ptr<Channel> channel_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    QTimer stepTimer_;
};

}  // namespace quorvane
