/*
 * Wraps the caller's done() in a condition that also watches for Ctrl-C while the loop runs.
 */
#include "cli/InterruptibleRun.h"

#include "cli/InterruptGuard.h"
#include "platform/StringTable.h"

namespace quorvane {

bool RunUntilDoneOrInterrupted(CMessageLoop& loop, Console& console, int textId,
                               const std::function<void()>& cancel,
                               const std::function<bool()>& done) {
    bool cancelled = false;
    loop.RunUntil(
        [&] {
            // The flag stays raised after Ctrl-C, so cancelled limits the text and cancel() to one
            // time.
            if (!cancelled && InterruptGuard::Interrupted()) {
                cancelled = true;
                console.Say(LoadString(textId));
                cancel();
            }
            return done();
        },
        -1);
    return cancelled;
}

}  // namespace quorvane
