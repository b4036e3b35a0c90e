#pragma once

#include <QColor>
#include <cstdint>

#include "ui/RowColourDelegate.h"

namespace quorvane {

// Background colours of the rows of a match list by the state of their match entry.
inline const QColor kRowMatchedColour{0, 255, 0};
inline const QColor kRowSucceededColour{255, 0, 255};
inline const QColor kRowFailedColour{255, 0, 0};
inline const QColor kRowBusyColours[2] = {QColor(155, 185, 255), QColor(155, 215, 255)};

// The colours of a match-list row in state: a row with RowBusy set takes the busy colour of
// blinkPhase (0 or 1) whatever its other bits; exactly RowMatched, RowSucceeded or RowFailed
// their colour; any other state the list's default.
RowColours MatchRowColours(uint32_t state, int blinkPhase);

}  // namespace quorvane
