#include "platform/LoopWindow.h"

#include "platform/DecliningButton.h"

namespace quorvane {

LoopWindow::LoopWindow(CMessageLoop& loop, WindowHandler& handler)
    : loop_(loop), handler_(handler) {}

LoopWindow::~LoopWindow() {
    // Counted steps are dropped: nothing is handed to the handler once the window goes.
    loop_.KillTimer(kStepTimer);
    std::lock_guard<std::mutex> lock(timersMutex_);
    for (int id : timers_) {
        loop_.KillTimer(id);
    }
}

void LoopWindow::Send(const std::function<void(OwnerEvents&)>& deliver) {
    // The work captures two pointers, so that its function object is stored in place.
    loop_.Invoke([this, &deliver]() -> intptr_t {
        HandPendingSteps();
        deliver(handler_);
        return 0;
    });
}

void LoopWindow::ProgressStep() {
    if (loop_.IsLoopThread()) {
        Send([](OwnerEvents& to) { to.ProgressStep(); });
        return;
    }
    pendingSteps_.fetch_add(1);
    if (!stepsQueued_.exchange(true)) {
        // The worker does not wait for it. One shot: the callback stops its timer before it
        // hands the steps over, so a step counted after that starts it again.
        loop_.SetTimer(kStepTimer, kStepFoldMs, [this] {
            loop_.KillTimer(kStepTimer);
            HandPendingSteps();
        });
    }
}

void LoopWindow::HandPendingSteps() {
    // Cleared first: a step counted after the exchange below queues a hand-over of its own.
    stepsQueued_.store(false);
    for (int n = pendingSteps_.exchange(0); n > 0; --n) {
        handler_.ProgressStep();
    }
}

BoxResult LoopWindow::MessageBox(const std::string& text, const std::string& caption,
                                 BoxStyle style) {
    BoxResult answer = DecliningButton(style.buttons);
    loop_.Invoke([&]() -> intptr_t {
        HandPendingSteps();
        answer = handler_.OnMessageBox(text, caption, style);
        return 1;
    });
    return answer;
}

MasterChoice LoopWindow::SelectMaster(const std::vector<std::string>& names) {
    MasterChoice choice{false, -1};
    loop_.Invoke([&]() -> intptr_t {
        HandPendingSteps();
        choice = handler_.OnSelectMaster(names);
        return 1;
    });
    return choice;
}

void LoopWindow::SetTimer(int id, int ms) {
    loop_.Invoke([&]() -> intptr_t {
        HandPendingSteps();
        {
            std::lock_guard<std::mutex> lock(timersMutex_);
            timers_.insert(id);
        }
        loop_.SetTimer(id, ms, [this, id] {
            HandPendingSteps();
            handler_.OnTimer(id);
        });
        return 1;
    });
}

void LoopWindow::KillTimer(int id) {
    loop_.Invoke([&]() -> intptr_t {
        HandPendingSteps();
        {
            std::lock_guard<std::mutex> lock(timersMutex_);
            timers_.erase(id);
        }
        loop_.KillTimer(id);
        return 1;
    });
}

}  // namespace quorvane
