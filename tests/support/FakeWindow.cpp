/*
 * Stands in for a window: calls from workers are kept as records, and questions get answers queued
 * beforehand. The event overrides turn their argument into a number and hand it to Record, while
 * boxes, master choices and timer calls go into lists of their own. One mutex guards these lists
 * and the scripts. It is not recursive, so a method that holds it must not call another that takes
 * it.
 */
#include "support/FakeWindow.h"

#include "support/BoxAnswers.h"

namespace quorvane::test {

// The event overrides below call this virtual method without holding the lock, so an override in a
// subclass may take its time or call the base version.
void FakeWindow::Record(EventKind kind, int value, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(Event{kind, value, std::move(text)});
}

void FakeWindow::StatusText(std::string_view text, bool logIt) {
    // The view is copied into a string here, because the characters it points to need not outlive
    // the call.
    Record(EventKind::StatusText, logIt ? 1 : 0, std::string(text));
}

void FakeWindow::ProgressRange(int steps) {
    Record(EventKind::ProgressRange, steps);
}

void FakeWindow::ProgressStep() {
    Record(EventKind::ProgressStep, 0);
}

void FakeWindow::DiscoveryDone(bool complete) {
    Record(EventKind::DiscoveryDone, complete ? 1 : 0);
}

void FakeWindow::UpgradeDone(int result) {
    Record(EventKind::UpgradeDone, result);
}

void FakeWindow::ModuleBusy(int module) {
    Record(EventKind::ModuleBusy, module);
}

void FakeWindow::ModuleSucceeded(int entry) {
    Record(EventKind::ModuleSucceeded, entry);
}

void FakeWindow::ModuleFailed(int entry) {
    Record(EventKind::ModuleFailed, entry);
}

void FakeWindow::ModuleIdle(int entry) {
    Record(EventKind::ModuleIdle, entry);
}

BoxResult FakeWindow::MessageBox(const std::string& text, const std::string& caption,
                                 BoxStyle style) {
    // One lock covers taking the answer and recording the box, so boxes raised by several threads
    // are listed in the order in which they used up the script.
    std::lock_guard<std::mutex> lock(mutex_);
    BoxResult answer = TakeBoxAnswer(boxAnswers_, style.buttons);
    boxes_.push_back({text, caption, style, answer});
    return answer;
}

MasterChoice FakeWindow::SelectMaster(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is recorded before the script is looked at, so a choice answered with Cancel shows
    // up in MasterLists too.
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

std::vector<FakeWindow::Event> FakeWindow::Events() const {
    // The copy is made under the lock, so the caller's list stays as it is while workers record
    // more.
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> FakeWindow::StatusLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const Event& m : events_) {
        if (m.kind == EventKind::StatusText) {
            lines.push_back(m.text);
        }
    }
    return lines;
}

std::vector<std::string> FakeWindow::LoggedLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const Event& m : events_) {
        if (m.kind == EventKind::StatusText && m.value == 1) {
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

int FakeWindow::CountOf(EventKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Event& m : events_) {
        n += m.kind == kind ? 1 : 0;
    }
    return n;
}

std::vector<std::string> FakeWindow::TimerCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timerCalls_;
}

void FakeWindow::Clear() {
    // Only the records go; queued box answers and master choices stay for later calls.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    boxes_.clear();
    masterLists_.clear();
    timerCalls_.clear();
}

}  // namespace quorvane::test
