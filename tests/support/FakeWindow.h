#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace quorvane::test {

// A recording owner for workers under test: it records every message (with the text of status
// lines), every box and every timer call, and answers boxes and the master choice from scripts.
// Safe to call from any thread.
class FakeWindow : public Window {
public:
    struct Message {
        unsigned msg;
        uintptr_t wParam;
        intptr_t lParam;
        std::string text;  // WM_STATUS_TEXT only
    };
    struct Box {
        std::string text;
        std::string caption;
        BoxStyle style;
        BoxResult answer;
    };

    intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    BoxResult MessageBox(const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    MasterChoice SelectMaster(const std::vector<std::string>& names) override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;

    // Scripts: answers are taken in order; without one a box is answered with its first button
    // and the master choice with Cancel.
    void QueueBoxAnswer(BoxResult answer);
    void QueueMasterChoice(MasterChoice choice);

    std::vector<Message> Messages() const;
    // The texts of the WM_STATUS_TEXT messages, in order.
    std::vector<std::string> StatusLines() const;
    // The status lines sent with the log flag set.
    std::vector<std::string> LoggedLines() const;
    std::vector<Box> Boxes() const;
    std::vector<std::vector<std::string>> MasterLists() const;
    // Number of messages of one kind.
    int CountOf(unsigned msg) const;
    // Timer calls as "set:<id>:<ms>" and "kill:<id>", in order.
    std::vector<std::string> TimerCalls() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<Box> boxes_;
    std::vector<std::vector<std::string>> masterLists_;
    std::vector<std::string> timerCalls_;
    std::deque<BoxResult> boxAnswers_;
    std::deque<MasterChoice> masterChoices_;
};

}  // namespace quorvane::test
