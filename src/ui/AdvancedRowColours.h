#pragma once

#include <QColor>
#include <cstdint>

#include "discovery/ModuleInfo.h"
#include "files/FileRecord.h"
#include "ui/RowColourDelegate.h"

namespace quorvane {

// The row colours of the Advanced dialog's three lists, selected or not: the RowColourDelegate
// shows a selected row in a darker shade of its colour, so that the user sees both what "Match"
// or "Delete" will take and the row's state. A marked file or module is drawn in highlightText
// on blue: the mark is what the matching operations work on, the selection only what they
// start from.
inline const QColor kFileLoadedColour{255, 255, 0};
inline const QColor kFileFailedColour{255, 0, 0};
inline const QColor kFilePassedColour{128, 255, 255};
inline const QColor kFileMatchedColour{0, 255, 0};
inline const QColor kMarkedColour{0, 0, 255};
inline const QColor kModuleFreeColour{128, 255, 255};
inline const QColor kModulePairedColour{0, 255, 0};

RowColours FileRowColours(const FileRecord& file, const QColor& highlightText);
RowColours ModuleRowColours(const ModuleInfo& module, const QColor& highlightText);
// By the entry's bits: RowMatched green, else RowSucceeded magenta, else red; RowBusy, whatever
// the others, the busy colour of blinkPhase.
RowColours AdvancedMatchRowColours(uint32_t state, int blinkPhase);

}  // namespace quorvane
