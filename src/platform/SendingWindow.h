#pragma once

#include <functional>
#include <string_view>

#include "platform/OwnerEvents.h"
#include "platform/Window.h"

namespace quorvane {

// A Window that carries every event but the progress step the same way: as one call of
// deliver(handler) that Send runs on the owner's thread, returning once it has run there. The
// derived window says how (a message loop, the GUI thread) and what a progress step does.
class SendingWindow : public Window {
public:
    void StatusText(std::string_view text, bool logIt) override;
    void ProgressRange(int steps) override;
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;

protected:
    // Runs deliver with the owner's handler on the owner's thread and waits for it. The events
    // capture only references, so that the function is stored in place: no allocation for each.
    virtual void Send(const std::function<void(OwnerEvents&)>& deliver) = 0;
};

}  // namespace quorvane
