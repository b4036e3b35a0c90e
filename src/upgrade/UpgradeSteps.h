#pragma once

namespace quorvane {

// The request exchanges an upgrade run drives, one module at a time. CUpgradeExchanges talks to
// the device; tests give the job a scripted stand-in, so that the run's own decisions (order,
// questions, retries, results) can be checked without a device.
class UpgradeSteps {
public:
    virtual ~UpgradeSteps() = default;

    // Each returns true when the module accepted the request.
    virtual bool ConnectionRequest(int moduleIndex) = 0;
    virtual bool UpgradeHeader(int moduleIndex, int fileIndex) = 0;
    // Reports one progress step to the owner per code packet.
    virtual bool UpgradeCode(int moduleIndex, int fileIndex) = 0;
    virtual bool Disconnect(int moduleIndex) = 0;
    virtual bool AllUpgradesDone(int moduleIndex) = 0;
    // The end of a run: All Upgrades Done when the device's completion policy asks for it, never
    // after a cancel.
    virtual void CompletionStep(int lastModuleIndex, int doneCount) = 0;
};

}  // namespace quorvane
