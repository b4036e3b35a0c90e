#pragma once

#include <QDialog>
#include <memory>

#include "session/LauncherModel.h"
#include "ui/DialogServices.h"
#include "ui/UpgradeDialogRunner.h"

namespace Ui {
class CLauncherDlg;
}

namespace quorvane {

// The launcher (template 200), the first window after the password: the download sites of
// "Quorvane.ini" with "Go", the "Check Firmware Version" choice handed to the Standard and
// Advanced upgrade dialogs, About, Help and Exit.
//
// Constructing it reads the working directory and creates (empties) the upgrade log there,
// before the password is asked (LauncherModel). "Exit" ends it with OK, Esc and the close box
// with Cancel. It stays open under the upgrade dialogs, which log to the same file.
class CLauncherDlg : public QDialog {
    Q_OBJECT

public:
    CLauncherDlg(DialogServices& services, UpgradeDialogRunner& runner, QWidget* parent = nullptr);
    ~CLauncherDlg() override;

    const LauncherModel& Model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "Go": the desktop opens the selected site's address; nothing without a selection.
    void OnGo();
    void OnStandard();
    void OnAdvanced();
    void OnAbout();
    // "Help": the desktop opens the help file beside the program.
    void OnHelp();

    std::unique_ptr<Ui::CLauncherDlg> ui_;
    DialogServices& services_;
    UpgradeDialogRunner& runner_;
    LauncherModel model_;
    bool shown_ = false;
};

}  // namespace quorvane
