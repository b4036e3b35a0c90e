/*
 * Declares the dialog services that show real Qt dialogs; the class adds no data members, so one
 * object can serve many dialogs in turn.
 */
#pragma once

#include "ui/DialogServices.h"

namespace quorvane {

// The real dialog services: QMessageBox, CSelectMasterDlg, QFileDialog and QDesktopServices.
class QtDialogServices : public DialogServices {
public:
    BoxResult MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    // The index in the result counts in the order of names and is -1 when the dialog was not
    // accepted.
    MasterChoice SelectMaster(QWidget* parent, const std::vector<std::string>& names) override;
    std::string ChooseOpenFile(QWidget* parent, const std::string& filter,
                               const std::string& initialName) override;
    std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& filter,
                                             const std::string& initialName) override;
    bool OpenWithDesktop(const std::string& target) override;
};

}  // namespace quorvane
