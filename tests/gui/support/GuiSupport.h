#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QWidget>

#include "support/EventPump.h"

namespace quorvane::test {

// Helpers of the GUI tests: bounded event pumping and controls looked up by their ids. The
// lookups record a test failure (and return null or false) when the control is missing.

// The control of root with that id.
QWidget* Control(const QWidget* root, int id);
bool ControlEnabled(const QWidget* root, int id);
// Clicks the button with that id as the user would (nothing happens when it is disabled).
void ClickControl(const QWidget* root, int id);

// The colour that row of view is painted with now: a pixel at the right end of the row, clear
// of its text, from a fresh rendering of the view.
QColor PaintedRowColour(QAbstractItemView* view, int row);

}  // namespace quorvane::test
