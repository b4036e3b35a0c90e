#pragma once

#include "platform/Window.h"

namespace quorvane {

class CUpgradeJob;
class CUpgradeSession;

// How every dialog cancels its running job: a job paused by a question goes on, is given a
// moment to reach its next check point, and is cancelled there.
void CancelJob(CUpgradeJob& job);

// The Cancel button's question ("Do you really want to cancel the upgrade?") with the dialog's
// icon: the job is paused while it is asked and goes on afterwards; on Yes it is cancelled.
// True when the answer was Yes.
bool AskToCancelJob(CUpgradeSession& session, CUpgradeJob& job, BoxIcon icon);

}  // namespace quorvane
