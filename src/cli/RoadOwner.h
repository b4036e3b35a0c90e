#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "platform/ForwardingEvents.h"
#include "platform/WindowHandler.h"

namespace quorvane {

// The owner of a road's workers on the main thread: their events go where ForwardTo points (a
// road, or the session for a search alone), the timers to onTimer, boxes and the master choice
// to the console. Before the receiver sees a module start, onModuleBusy may show what goes to
// it; the end of a search is kept, so the main thread knows when to stop the loop.
class RoadOwner : public WindowHandler, public ForwardingEvents {
public:
    explicit RoadOwner(Console& console) : console_(console) {}

    std::function<void(int)> onModuleBusy;
    std::function<void(int)> onTimer;

    // Whether a search has ended since the owner was made, and whether it was complete.
    bool SearchEnded() const { return searchEnded_; }
    bool SearchComplete() const { return searchComplete_; }

    void DiscoveryDone(bool complete) override;
    void ModuleBusy(int module) override;
    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override;
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override;
    void OnTimer(int id) override;

private:
    Console& console_;
    bool searchEnded_ = false;
    bool searchComplete_ = false;
};

}  // namespace quorvane
