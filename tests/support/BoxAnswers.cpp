/*
 * Takes one scripted answer from the caller's queue per box and falls back on the box's first
 * button once the queue is empty.
 */
#include "support/BoxAnswers.h"

namespace quorvane::test {

BoxResult FirstButtonOf(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
        case BoxButtons::OkCancel:
            return BoxResult::Ok;
        // The first button is the affirmative one here, so an unscripted YesNo box yields Yes.
        case BoxButtons::YesNo:
            return BoxResult::Yes;
        case BoxButtons::RetryCancel:
            return BoxResult::Retry;
    }
    return BoxResult::Ok;
}

BoxResult TakeBoxAnswer(std::deque<BoxResult>& answers, BoxButtons buttons) {
    if (answers.empty()) {
        return FirstButtonOf(buttons);
    }
    BoxResult answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace quorvane::test
