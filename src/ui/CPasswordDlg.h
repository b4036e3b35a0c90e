#pragma once

#include <QDialog>
#include <memory>

#include "session/DailyPassword.h"
#include "ui/DialogServices.h"

namespace Ui {
class CPasswordDlg;
}

namespace quorvane {

// The password dialog (template 214) that guards the launcher. OK compares the typed text with
// the day's password (session/DailyPassword.h) exactly; a match ends the dialog with OK (the
// launcher follows), anything else shows "Invalid password" and ends it with Cancel: there is
// no second attempt. Cancel, Esc and the close box end it with Cancel.
class CPasswordDlg : public QDialog {
    Q_OBJECT

public:
    explicit CPasswordDlg(DialogServices& services, DailyPassword password = DailyPassword(),
                          QWidget* parent = nullptr);
    ~CPasswordDlg() override;

    // OK: the check above.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::CPasswordDlg> ui_;
    DialogServices& services_;
    DailyPassword password_;
};

}  // namespace quorvane
