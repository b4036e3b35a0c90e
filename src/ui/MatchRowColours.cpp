/*
 * Maps a match state to a row background, leaving the text colour unset.
 */
#include "ui/MatchRowColours.h"

#include "files/MatchEntry.h"

namespace quorvane {

RowColours MatchRowColours(uint32_t state, int blinkPhase) {
    RowColours colours;
    if ((state & RowBusy) != 0) {
        colours.background = kRowBusyColours[blinkPhase != 0 ? 1 : 0];
    } else if (state == RowMatched) {
        // These comparisons need the whole state to be equal, so a combination of bits keeps the
        // default.
        colours.background = kRowMatchedColour;
    } else if (state == RowSucceeded) {
        colours.background = kRowSucceededColour;
    } else if (state == RowFailed) {
        colours.background = kRowFailedColour;
    }
    return colours;
}

}  // namespace quorvane
