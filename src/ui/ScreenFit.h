#pragma once

class QWidget;

namespace quorvane {

// Keeps a window wholly on the screen it opens on, whatever the screen's size and scaling: it
// is shrunk to the screen's available area (room left for the window manager's frame), and when
// even its smallest layout does not fit, its contents move into a scroll area once, so that the
// user scrolls instead of losing the bottom or the right of the window. It is then centred on
// its parent window when that is shown, otherwise on the screen.
//
// How to use it: call it from the window's showEvent, before the base class's, every time.
void FitToScreen(QWidget* window);

// FitToScreen without the move: for a shown window whose contents have changed.
void ShrinkToScreen(QWidget* window);

// Where a window of this size goes when it opens: centred on parent when parent is shown (a box
// raised before its dialog has been shown would otherwise sit at the hidden dialog's corner),
// else on the launcher behind it, else on the primary screen; kept inside the available area.
void CentreOnOwner(QWidget* window, const QWidget* parent);

}  // namespace quorvane
