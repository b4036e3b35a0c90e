#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/CMessageLoop.h"
#include "platform/ForwardingEvents.h"
#include "platform/LoopWindow.h"
#include "platform/WindowHandler.h"

namespace quorvane::test {

// An owner for roads under test, on the test's own thread: a message loop and its LoopWindow.
// The workers' events go where ForwardTo points and the timers to onTimer (dropped while not
// set), so a road sees them as a dialog would; boxes are recorded and answered from a script (else
// with their first button), the master choice from a script (else Cancel). Construct, run and
// destroy it on one thread.
class LoopOwner : public WindowHandler, public ForwardingEvents {
public:
    struct Box {
        std::string text;
        std::string caption;
        BoxStyle style;
        BoxResult answer;
    };

    LoopOwner() : window_(loop_, *this) {}

    Window& GetWindow() { return window_; }
    CMessageLoop& Loop() { return loop_; }
    // Runs the loop until done() holds or timeoutMs have passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        return loop_.RunUntil(done, timeoutMs);
    }

    void QueueBoxAnswer(BoxResult answer) { answers_.push_back(answer); }
    void QueueMasterChoice(MasterChoice choice) { choices_.push_back(choice); }
    const std::vector<Box>& Boxes() const { return boxes_; }
    // The ids of the timers that fired, in order.
    const std::vector<int>& FiredTimers() const { return fired_; }

    std::function<void(int)> onTimer;

    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override;
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override;
    void OnTimer(int id) override;

private:
    // The loop first: the window stops its timers on it when it goes.
    CMessageLoop loop_;
    LoopWindow window_;
    std::deque<BoxResult> answers_;
    std::deque<MasterChoice> choices_;
    std::vector<Box> boxes_;
    std::vector<int> fired_;
};

}  // namespace quorvane::test
