#pragma once

#include <deque>

#include "platform/Window.h"

namespace quorvane::test {

// The button a box with these buttons is answered with when no answer was scripted.
BoxResult FirstButtonOf(BoxButtons buttons);

// The next scripted answer, taken off the queue, or the box's first button when the queue is
// empty: how every recording fake answers its boxes.
BoxResult TakeBoxAnswer(std::deque<BoxResult>& answers, BoxButtons buttons);

}  // namespace quorvane::test
