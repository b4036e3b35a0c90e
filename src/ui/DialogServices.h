#pragma once

#include <string>
#include <vector>

#include "platform/Window.h"

class QWidget;

namespace quorvane {

// Everything modal or external that a dialog needs: message boxes, the Select Master Device
// choice, the file-open dialogs and the desktop opener. Dialogs never call QMessageBox,
// QFileDialog or QDesktopServices themselves; they take a DialogServices& and ask it, so that
// tests answer through a scripted fake (tests/gui/support) instead of hunting pop-ups.
//
// How to use it: the application makes one QtDialogServices and hands it to every dialog it
// constructs; a dialog passes itself as parent, so the boxes are modal over it. Every call runs
// on the GUI thread (a worker's box reaches it through QtWindow).
//
// Filters are written as the dialogs' string table writes them: pairs of description and
// patterns separated by '|', ended by "||", for example
// "Worksheet Files (*.uws)|*.uws|All Files (*.*)|*.*||".
class DialogServices {
public:
    virtual ~DialogServices() = default;

    // A modal box over parent; an empty caption means parent's window title. Returns the
    // button pressed (the declining button when the box is closed otherwise).
    virtual BoxResult MessageBox(QWidget* parent, const std::string& text,
                                 const std::string& caption, BoxStyle style) = 0;
    // The modal Select Master Device dialog with names in list order.
    virtual MasterChoice SelectMaster(QWidget* parent, const std::vector<std::string>& names) = 0;
    // A file-open dialog for one existing file, opened with initialName (a name or a path,
    // may be empty); the chosen path, or empty when cancelled.
    virtual std::string ChooseOpenFile(QWidget* parent, const std::string& filter,
                                       const std::string& initialName) = 0;
    // The same for several files at once (in the order the dialog gives them); empty when
    // cancelled.
    virtual std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& filter,
                                                     const std::string& initialName) = 0;
    // Has the desktop open target (a file path or a URL) with its default program; false when
    // that could not be started.
    virtual bool OpenWithDesktop(const std::string& target) = 0;
};

}  // namespace quorvane
