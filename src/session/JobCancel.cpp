/*
 * Cancels an upgrade job, either at once or after a question during which the job is paused.
 */
#include "session/JobCancel.h"

#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "session/CUpgradeSession.h"
#include "upgrade/CUpgradeJob.h"

namespace quorvane {

namespace {

constexpr int kMsgCancelQuestion = 9851;
// Between the Yes and the cancel, as the dialogs wait.
constexpr int kCancelDelayMs = 10;

}  // namespace

void CancelJob(CUpgradeJob& job) {
    job.Resume();
    SleepMs(kCancelDelayMs);
    job.Cancel();
}

bool AskToCancelJob(CUpgradeSession& session, CUpgradeJob& job, BoxIcon icon) {
    job.Pause();
    const BoxStyle question{BoxButtons::YesNo, icon, 0};
    const BoxResult answer = session.ShowBox(LoadString(kMsgCancelQuestion), {}, question);
    // Resumed before the answer is looked at, so any answer but Yes simply lets the run continue;
    // CancelJob then does its own resume and delay.
    job.Resume();
    if (answer != BoxResult::Yes) {
        return false;
    }
    CancelJob(job);
    return true;
}

}  // namespace quorvane
