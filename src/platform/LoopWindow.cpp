/*
 * Carries window calls from the calling thread onto the message loop's thread, where the handler
 * runs them. Message results come back as Invoke's return value; box and master answers are
 * written into a local of the waiting caller. Timer ids are recorded when started, so that the
 * destructor can stop those still registered.
 */
#include "platform/LoopWindow.h"

#include "platform/DecliningButton.h"

namespace quorvane {

LoopWindow::LoopWindow(CMessageLoop& loop, WindowHandler& handler)
    : loop_(loop), handler_(handler) {}

LoopWindow::~LoopWindow() {
    std::lock_guard<std::mutex> lock(timersMutex_);
    for (int id : timers_) {
        loop_.KillTimer(id);
    }
}

intptr_t LoopWindow::SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    // The work captures one pointer, so that its function object is stored in place: no
    // allocation for each of the many messages of a transfer.
    struct Message {
        WindowHandler* handler;
        unsigned msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    const Message message{&handler_, msg, wParam, lParam};
    return loop_.Invoke(
        [m = &message] { return m->handler->OnMessage(m->msg, m->wParam, m->lParam); });
}

BoxResult LoopWindow::MessageBox(const std::string& text, const std::string& caption,
                                 BoxStyle style) {
    // Preset because the work below may never run; the caller then gets this value.
    BoxResult answer = DecliningButton(style.buttons);
    loop_.Invoke([&]() -> intptr_t {
        answer = handler_.OnMessageBox(text, caption, style);
        return 1;
    });
    return answer;
}

MasterChoice LoopWindow::SelectMaster(const std::vector<std::string>& names) {
    MasterChoice choice{false, -1};
    loop_.Invoke([&]() -> intptr_t {
        choice = handler_.OnSelectMaster(names);
        return 1;
    });
    return choice;
}

void LoopWindow::SetTimer(int id, int ms) {
    loop_.Invoke([&]() -> intptr_t {
        {
            std::lock_guard<std::mutex> lock(timersMutex_);
            timers_.insert(id);
        }
        // The callback outlives this call, so it holds id by value. It also holds this, so the
        // timer must be stopped before the object goes.
        loop_.SetTimer(id, ms, [this, id] { handler_.OnTimer(id); });
        return 1;
    });
}

void LoopWindow::KillTimer(int id) {
    loop_.Invoke([&]() -> intptr_t {
        {
            // The lock covers only the set; the block ends it before the loop is called.
            std::lock_guard<std::mutex> lock(timersMutex_);
            timers_.erase(id);
        }
        loop_.KillTimer(id);
        return 1;
    });
}

}  // namespace quorvane
