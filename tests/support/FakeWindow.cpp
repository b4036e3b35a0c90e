/*
 * Stands in for a window by writing down each call and answering from queues filled beforehand.
 * Calls from the code under test append to the records, and the test reads them back through
 * accessors that return copies, so a snapshot stays valid while workers go on. One mutex guards
 * records and scripts alike. It is not recursive, so no method here calls another one that locks.
 */
#include "support/FakeWindow.h"

#include "protocol/UserMessages.h"
#include "support/BoxAnswers.h"

namespace quorvane::test {

intptr_t FakeWindow::SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(mutex_);
    Message m{msg, wParam, lParam, {}};
    // The text is copied during the call because the record can outlive the string that lParam
    // points to.
    if (msg == WM_STATUS_TEXT && lParam != 0) {
        m.text = reinterpret_cast<const char*>(lParam);
    }
    messages_.push_back(std::move(m));
    return 0;
}

BoxResult FakeWindow::MessageBox(const std::string& text, const std::string& caption,
                                 BoxStyle style) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the answer and recording the box under one lock keeps the answers in the same order
    // as the boxes when several threads ask.
    BoxResult answer = TakeBoxAnswer(boxAnswers_, style.buttons);
    boxes_.push_back({text, caption, style, answer});
    return answer;
}

MasterChoice FakeWindow::SelectMaster(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is recorded before the script is consulted, so a cancelled choice also leaves its
    // names behind.
    masterLists_.push_back(names);
    if (masterChoices_.empty()) {
        return MasterChoice{false, -1};
    }
    MasterChoice choice = masterChoices_.front();
    masterChoices_.pop_front();
    return choice;
}

void FakeWindow::SetTimer(int id, int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    timerCalls_.push_back("set:" + std::to_string(id) + ":" + std::to_string(ms));
}

void FakeWindow::KillTimer(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    timerCalls_.push_back("kill:" + std::to_string(id));
}

void FakeWindow::QueueBoxAnswer(BoxResult answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxAnswers_.push_back(answer);
}

void FakeWindow::QueueMasterChoice(MasterChoice choice) {
    std::lock_guard<std::mutex> lock(mutex_);
    masterChoices_.push_back(choice);
}

std::vector<FakeWindow::Message> FakeWindow::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> FakeWindow::StatusLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    // Walks messages_ directly, since calling Messages() here would lock the mutex a second time.
    for (const Message& m : messages_) {
        if (m.msg == WM_STATUS_TEXT) {
            lines.push_back(m.text);
        }
    }
    return lines;
}

std::vector<std::string> FakeWindow::LoggedLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const Message& m : messages_) {
        // Only a wParam of exactly 1 counts as logged; another nonzero value is left out.
        if (m.msg == WM_STATUS_TEXT && m.wParam == 1) {
            lines.push_back(m.text);
        }
    }
    return lines;
}

std::vector<FakeWindow::Box> FakeWindow::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

std::vector<std::vector<std::string>> FakeWindow::MasterLists() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return masterLists_;
}

int FakeWindow::CountOf(unsigned msg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Message& m : messages_) {
        n += m.msg == msg ? 1 : 0;
    }
    return n;
}

std::vector<std::string> FakeWindow::TimerCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timerCalls_;
}

// Forgets what was recorded but keeps the queued box answers and master choices, so a script can
// be set up before Clear and used after it.
void FakeWindow::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    boxes_.clear();
    masterLists_.clear();
    timerCalls_.clear();
}

}  // namespace quorvane::test
