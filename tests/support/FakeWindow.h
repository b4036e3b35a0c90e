#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace quorvane::test {

// The events a worker sends its owner, as a recording owner keeps them.
enum class EventKind {
    StatusText,
    ProgressRange,
    ProgressStep,
    DiscoveryDone,
    UpgradeDone,
    ModuleBusy,
    ModuleSucceeded,
    ModuleFailed,
    ModuleIdle,
};

// A recording owner for workers under test: it records every event (with the text of status
// lines), every box and every timer call, and answers boxes and the master choice from scripts.
// Safe to call from any thread.
class FakeWindow : public Window {
public:
    struct Event {
        EventKind kind;
        // The event's number: the log flag of a status line and the completeness of a search
        // (1 or 0), the steps of a range, the result of an upgrade, the module or entry index.
        int value;
        std::string text;  // status lines only
    };
    struct Box {
        std::string text;
        std::string caption;
        BoxStyle style;
        BoxResult answer;
    };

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

    // Scripts: answers are taken in order; without one a box is answered with its first button
    // and the master choice with Cancel.
    void QueueBoxAnswer(BoxResult answer);
    void QueueMasterChoice(MasterChoice choice);

    std::vector<Event> Events() const;
    // The texts of the status lines, in order.
    std::vector<std::string> StatusLines() const;
    // The status lines sent with the log flag set.
    std::vector<std::string> LoggedLines() const;
    std::vector<Box> Boxes() const;
    std::vector<std::vector<std::string>> MasterLists() const;
    // Number of events of one kind.
    int CountOf(EventKind kind) const;
    // Timer calls as "set:<id>:<ms>" and "kill:<id>", in order.
    std::vector<std::string> TimerCalls() const;
    void Clear();

protected:
    // Keeps one event; every event goes through here.
    virtual void Record(EventKind kind, int value, std::string text = {});

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<Box> boxes_;
    std::vector<std::vector<std::string>> masterLists_;
    std::vector<std::string> timerCalls_;
    std::deque<BoxResult> boxAnswers_;
    std::deque<MasterChoice> masterChoices_;
};

}  // namespace quorvane::test
