#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/OwnerEvents.h"
#include "platform/Window.h"

namespace quorvane {

// What an owner does with the calls that reach it through its window (a LoopWindow, or the
// dialogs' window in the user interface): the workers' events, and these. Every operation runs
// on the owner's thread.
class WindowHandler : public virtual OwnerEvents {
public:
    // A box to show; returns the button it was closed with.
    virtual BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                                   BoxStyle style) = 0;
    // The choice of the master device among names.
    virtual MasterChoice OnSelectMaster(const std::vector<std::string>& names) = 0;
    // A period of timer id has passed.
    virtual void OnTimer(int id) = 0;
};

}  // namespace quorvane
