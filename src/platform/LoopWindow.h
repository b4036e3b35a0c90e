#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "platform/CMessageLoop.h"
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
// A progress step from another thread is only counted, and one hand-over is posted to the
// loop's thread unless one is on its way; that thread hands the counted steps to the handler
// then, or sooner, before it handles anything else for this window. The worker never waits.
class LoopWindow : public Window {
public:
    LoopWindow(CMessageLoop& loop, WindowHandler& handler);
    ~LoopWindow() override;
    LoopWindow(const LoopWindow&) = delete;
    LoopWindow& operator=(const LoopWindow&) = delete;

    void StatusText(std::string_view text, bool logIt) override;
    void ProgressRange(int steps) override;
    void ProgressStep() override;
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;
    BoxResult MessageBox(const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    MasterChoice SelectMaster(const std::vector<std::string>& names) override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;

private:
    // Shared with the queued hand-over, which may run after this window has gone.
    struct PendingSteps {
        std::atomic<int> count{0};
        std::atomic<bool> queued{false};
        bool windowGone = false;  // loop's thread only
    };

    // Loop's thread: hands the counted steps to the handler.
    void HandPendingSteps();
    // Runs deliver(handler_) on the loop's thread, after the counted steps, and waits for it.
    template <typename Deliver>
    void Send(const Deliver& deliver);

    CMessageLoop& loop_;
    WindowHandler& handler_;
    std::shared_ptr<PendingSteps> steps_ = std::make_shared<PendingSteps>();
    std::mutex timersMutex_;
    std::set<int> timers_;
};

}  // namespace quorvane
