#include "platform/ForwardingEvents.h"

namespace quorvane {

void ForwardingEvents::StatusText(std::string_view text, bool logIt) {
    if (next_ != nullptr) {
        next_->StatusText(text, logIt);
    }
}

void ForwardingEvents::ProgressRange(int steps) {
    if (next_ != nullptr) {
        next_->ProgressRange(steps);
    }
}

void ForwardingEvents::ProgressStep() {
    if (next_ != nullptr) {
        next_->ProgressStep();
    }
}

void ForwardingEvents::DiscoveryDone(bool complete) {
    if (next_ != nullptr) {
        next_->DiscoveryDone(complete);
    }
}

void ForwardingEvents::UpgradeDone(int result) {
    if (next_ != nullptr) {
        next_->UpgradeDone(result);
    }
}

void ForwardingEvents::ModuleBusy(int module) {
    if (next_ != nullptr) {
        next_->ModuleBusy(module);
    }
}

void ForwardingEvents::ModuleSucceeded(int entry) {
    if (next_ != nullptr) {
        next_->ModuleSucceeded(entry);
    }
}

void ForwardingEvents::ModuleFailed(int entry) {
    if (next_ != nullptr) {
        next_->ModuleFailed(entry);
    }
}

void ForwardingEvents::ModuleIdle(int entry) {
    if (next_ != nullptr) {
        next_->ModuleIdle(entry);
    }
}

}  // namespace quorvane
