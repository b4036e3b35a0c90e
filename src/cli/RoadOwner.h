#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "platform/WindowHandler.h"

namespace quorvane {

// The owner of a road's workers on the main thread: their messages and the timers go to the
// road through the two handlers (a handler not set drops them), boxes and the master choice to
// the console.
class RoadOwner : public WindowHandler {
public:
    explicit RoadOwner(Console& console) : console_(console) {}

    std::function<intptr_t(unsigned, uintptr_t, intptr_t)> onMessage;
    std::function<void(int)> onTimer;

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        return onMessage ? onMessage(msg, wParam, lParam) : 0;
    }
    BoxResult OnMessageBox(const std::string& text, const std::string&, BoxStyle style) override {
        return console_.Box(text, style);
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override {
        return console_.SelectMaster(names);
    }
    void OnTimer(int id) override {
        if (onTimer) {
            onTimer(id);
        }
    }

private:
    Console& console_;
};

}  // namespace quorvane
