#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace quorvane {

// What an owner without a windowing toolkit does with the calls that reach it through a
// LoopWindow. Every operation runs on the owner's loop thread.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;

    // A message sent by a worker; the result goes back to the sender.
    virtual intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
    // A box to show; returns the button it was closed with.
    virtual BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                                   BoxStyle style) = 0;
    // The choice of the master device among names.
    virtual MasterChoice OnSelectMaster(const std::vector<std::string>& names) = 0;
    // A period of timer id has passed.
    virtual void OnTimer(int id) = 0;
};

}  // namespace quorvane
