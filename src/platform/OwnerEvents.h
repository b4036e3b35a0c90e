#pragma once

#include <string_view>

namespace quorvane {

// What a worker tells its owner, one method per event. The worker calls them on the owner's
// Window, which carries each to the owner's thread; there the owner's handler, the session and
// the roads receive the same calls. Every call returns once the owner has handled it, except
// ProgressStep (see Window).
class OwnerEvents {
public:
    virtual ~OwnerEvents() = default;

    // A status line; logIt: it also goes to the upgrade log. The text lives only for the call.
    virtual void StatusText(std::string_view text, bool logIt) = 0;
    // The progress bar's number of steps from now on; 0 empties the bar.
    virtual void ProgressRange(int steps) = 0;
    // One step of the progress bar.
    virtual void ProgressStep() = 0;
    // A search has ended, the last it sends; complete: it has found a master device and
    // filled its tables (false when it was cancelled or found nobody).
    virtual void DiscoveryDone(bool complete) = 0;
    // The upgrade job's run has ended, the last it sends; result is its JobResult().
    virtual void UpgradeDone(int result) = 0;
    // The job starts on the module of that index of the module table.
    virtual void ModuleBusy(int module) = 0;
    // The job is done with the match entry of that index: upgraded, failed, or left as it was
    // (idle: it was declined, cancelled or not sent).
    virtual void ModuleSucceeded(int entry) = 0;
    virtual void ModuleFailed(int entry) = 0;
    virtual void ModuleIdle(int entry) = 0;
};

}  // namespace quorvane
