#pragma once

#include <functional>

#include "cli/Console.h"
#include "platform/CMessageLoop.h"

namespace quorvane {

// Runs loop until done() holds, while an InterruptGuard is installed. The first Ctrl-C in that
// time shows the text textId on standard error and calls cancel, which must make done() come
// true soon (the worker cancelled and its end awaited). True when the run was interrupted so.
bool RunUntilDoneOrInterrupted(CMessageLoop& loop, Console& console, int textId,
                               const std::function<void()>& cancel,
                               const std::function<bool()>& done);

}  // namespace quorvane
