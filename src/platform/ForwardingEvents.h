#pragma once

#include "platform/OwnerEvents.h"

namespace quorvane {

// Hands every event on to the next receiver (none: the event is dropped); a subclass overrides
// the events it also acts on and calls the base first, so the next receiver has seen an event
// before the subclass reacts. The base is virtual so that an owner's WindowHandler can forward
// too (both are OwnerEvents, and must be one).
class ForwardingEvents : public virtual OwnerEvents {
public:
    explicit ForwardingEvents(OwnerEvents* next = nullptr) : next_(next) {}

    // From now on the events go to next.
    void ForwardTo(OwnerEvents* next) { next_ = next; }

    void StatusText(std::string_view text, bool logIt) override;
    void ProgressRange(int steps) override;
    void ProgressStep() override;
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;

private:
    OwnerEvents* next_;
};

}  // namespace quorvane
