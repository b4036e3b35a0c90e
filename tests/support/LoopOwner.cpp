/*
 * Answers boxes and master choices from queued scripts and notes the timers that fire, without a
 * lock because it all runs on one thread.
 */
#include "support/LoopOwner.h"

#include "support/BoxAnswers.h"

namespace quorvane::test {

BoxResult LoopOwner::OnMessageBox(const std::string& text, const std::string& caption,
                                  BoxStyle style) {
    const BoxResult answer = TakeBoxAnswer(answers_, style.buttons);
    boxes_.push_back({text, caption, style, answer});
    return answer;
}

MasterChoice LoopOwner::OnSelectMaster(const std::vector<std::string>&) {
    if (choices_.empty()) {
        return MasterChoice{false, -1};
    }
    const MasterChoice choice = choices_.front();
    choices_.pop_front();
    return choice;
}

void LoopOwner::OnTimer(int id) {
    // Noted before the callback, so onTimer already finds this id in FiredTimers.
    fired_.push_back(id);
    if (onTimer) {
        onTimer(id);
    }
}

}  // namespace quorvane::test
