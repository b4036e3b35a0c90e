#pragma once

class QWidget;

namespace quorvane {

// Gives every read-only edit under root (line edits and plain-text edits) the window's
// background instead of the white of a field that takes input, so that the user does not try
// to type into it; an edit that becomes editable again gets its field colour back.
//
// How to use it: call it when the window is shown and whenever an edit's read-only state changes.
void ShowReadOnlyEdits(QWidget* root);

}  // namespace quorvane
