#include "ui/WizardRowColours.h"

#include "files/MatchEntry.h"
#include "session/CWizardRoad.h"

namespace quorvane {

uint32_t WizardRowColours::ColourOf(int state) {
    // Later rules override earlier ones; a busy row ends the evaluation.
    uint32_t colour = state == 0 ? kFree : kMatched;
    if ((state & CWizardRoad::kModuleMark) != 0) {
        colour = kFree;
    }
    if ((state & static_cast<int>(RowBusy)) != 0) {
        blink_ = !blink_;
        return blink_ ? kBusyA : kBusyB;
    }
    if ((state & static_cast<int>(RowSucceeded)) != 0) {
        colour = kSucceeded;
    } else if ((state & static_cast<int>(RowFailed)) != 0) {
        colour = kFailed;
    }
    return colour;
}

}  // namespace quorvane
