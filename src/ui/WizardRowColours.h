#pragma once

#include <cstdint>

namespace quorvane {

// The backgrounds of the wizard's device list, 0xRRGGBB, by the state of each row's module.
// One per list: a busy row blinks because every paint of it flips this list's phase.
class WizardRowColours {
public:
    static constexpr uint32_t kFree = 0x80FFFF;
    static constexpr uint32_t kMatched = 0x00FF00;
    static constexpr uint32_t kSucceeded = 0xFF00FF;
    static constexpr uint32_t kFailed = 0xFF0000;
    static constexpr uint32_t kBusyA = 0x9BB9FF;
    static constexpr uint32_t kBusyB = 0x9BD7FF;

    // The background for one paint of a row whose module's matchState is state.
    uint32_t ColourOf(int state);

private:
    bool blink_ = false;
};

}  // namespace quorvane
