/*
 * Picks the colours of a row from the state of its file, module or match. The first test that
 * holds wins, so the order of the tests is their priority.
 */
#include "ui/AdvancedRowColours.h"

#include "files/MatchEntry.h"
#include "ui/MatchRowColours.h"

namespace quorvane {

namespace {

RowColours Marked(const QColor& highlightText) {
    return RowColours{kMarkedColour, highlightText};
}

}  // namespace

RowColours FileRowColours(const FileRecord& file, const QColor& highlightText) {
    // The mark hides the state: a marked file that has passed is blue, not light blue.
    if (file.selected) {
        return Marked(highlightText);
    }
    switch (file.state) {
        case FileLoaded:
            return {kFileLoadedColour, {}};
        case FileFailed:
            return {kFileFailedColour, {}};
        case FilePassed:
            return {kFilePassedColour, {}};
        case FileMatched:
            return {kFileMatchedColour, {}};
        default:
            return {};
    }
}

RowColours ModuleRowColours(const ModuleInfo& module, const QColor& highlightText) {
    if ((module.matchState & ModuleSelectedMark) != 0) {
        return Marked(highlightText);
    }
    // The mark is ruled out above, so any bit left counts as paired.
    return {module.matchState == 0 ? kModuleFreeColour : kModulePairedColour, {}};
}

RowColours AdvancedMatchRowColours(uint32_t state, int blinkPhase) {
    if ((state & RowBusy) != 0) {
        // Any nonzero phase takes the second colour, which keeps the index at 0 or 1.
        return {kRowBusyColours[blinkPhase != 0 ? 1 : 0], {}};
    }
    if ((state & RowMatched) != 0) {
        return {kRowMatchedColour, {}};
    }
    if ((state & RowSucceeded) != 0) {
        return {kRowSucceededColour, {}};
    }
    return {kRowFailedColour, {}};
}

}  // namespace quorvane
