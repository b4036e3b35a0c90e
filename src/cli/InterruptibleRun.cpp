#include "cli/InterruptibleRun.h"

#include "cli/InterruptGuard.h"
#include "platform/StringTable.h"

namespace quorvane {

bool RunUntilDoneOrInterrupted(CMessageLoop& loop, Console& console, int textId,
                               const std::function<void()>& cancel,
                               const std::function<bool()>& done) {
    bool cancelled = false;
    // A signal wakes the loop at once, so the worker is cancelled within its current exchange.
    InterruptGuard::SetWake([&loop] { loop.Post([] {}); });
    loop.RunUntil(
        [&] {
            if (!cancelled && InterruptGuard::Interrupted()) {
                cancelled = true;
                console.Say(LoadString(textId));
                cancel();
            }
            return done();
        },
        -1);
    InterruptGuard::SetWake(nullptr);
    return cancelled;
}

}  // namespace quorvane
