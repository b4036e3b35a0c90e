#pragma once

#include <functional>

#include "protocol/CProtocolWorker.h"
#include "upgrade/UpgradeJobParams.h"
#include "upgrade/UpgradeSteps.h"

namespace quorvane {

// The six request exchanges of an upgrade run and the completion step, on behalf of the job:
// they send through the link the parameters choose, wait for and check the replies, act on
// device statuses through the worker, and report their own failures through it (in coded style
// they leave the string id in the worker's lastMessageId instead).
class CUpgradeExchanges : public UpgradeSteps {
public:
    // checkPoint waits while the job is paused and returns true when a cancel is pending.
    CUpgradeExchanges(CProtocolWorker& worker, const UpgradeJobParams& params,
                      std::function<bool()> checkPoint);

    // Each returns true when the module accepted the request.
    bool ConnectionRequest(int moduleIndex);
    bool ConnectionConfirmation(int moduleIndex);
    bool UpgradeHeader(int moduleIndex, int fileIndex);
    // Reports one progress step to the owner per packet, once its first request is written.
    bool UpgradeCode(int moduleIndex, int fileIndex);
    bool Disconnect(int moduleIndex);
    bool AllUpgradesDone(int moduleIndex);
    // The end of a run: All Upgrades Done when the device's completion policy asks for it
    // (never after a cancel). lastModuleIndex is the module of the entry visited last.
    void CompletionStep(int lastModuleIndex, int doneCount);

private:
    CProtocolWorker& worker_;
    const UpgradeJobParams& params_;
    std::function<bool()> checkPoint_;
};

}  // namespace quorvane
