#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "platform/CMessageLoop.h"
#include "platform/SendingWindow.h"
#include "platform/Window.h"
#include "platform/WindowHandler.h"

namespace quorvane {

// The owner window of a program without a windowing toolkit: every call is carried onto the
// loop's thread and handed to the handler there; the caller waits until it has been handled.
// Once the loop has quit, calls are no longer handled and get a safe answer instead: messages
// nothing, boxes the button that declines (Cancel, No; Ok for a box that has only Ok), the master
// choice Cancel. Timer ids belong to the loop, so one loop serves one LoopWindow.
// Destroy it on the loop's thread; it stops the timers it started.
//
// A progress step from another thread is only counted; the loop's thread hands the counted
// steps to the handler before it handles anything else for this window, and otherwise within
// kStepFoldMs (one timer of the loop's, started by the first step after a hand-over), so that a
// transfer's steps wake the owner a few times a second, not once per packet. The worker never
// waits.
class LoopWindow : public SendingWindow {
public:
    LoopWindow(CMessageLoop& loop, WindowHandler& handler);
    ~LoopWindow() override;
    LoopWindow(const LoopWindow&) = delete;
    LoopWindow& operator=(const LoopWindow&) = delete;

    void ProgressStep() override;
    BoxResult MessageBox(const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    MasterChoice SelectMaster(const std::vector<std::string>& names) override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;

    // Longest time a counted step waits for the loop's thread when nothing else comes.
    static constexpr int kStepFoldMs = 20;

private:
    // Loop's thread: hands the counted steps to the handler.
    void HandPendingSteps();
    // Runs deliver(handler_) on the loop's thread, after the counted steps, and waits for it.
    void Send(const std::function<void(OwnerEvents&)>& deliver) override;

    CMessageLoop& loop_;
    WindowHandler& handler_;
    // The loop timer that hands over counted steps; the owner's timer ids are positive.
    static constexpr int kStepTimer = -1;
    // Steps counted and not yet handed over, and whether the step timer is on its way.
    std::atomic<int> pendingSteps_{0};
    std::atomic<bool> stepsQueued_{false};
    std::mutex timersMutex_;
    std::set<int> timers_;
};

}  // namespace quorvane
