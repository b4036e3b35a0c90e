#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class CAboutDlg;
}

namespace quorvane {

// The About box (template 131). Each of its statics 400 to 404 starts with the name of a
// version string ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
// "LegalTrademarks") and shows that string's value from the program's compiled-in version
// strings instead, when it has one that is not empty. Shown modally by the launcher and by the
// wizard's welcome page.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::CAboutDlg> ui_;
};

}  // namespace quorvane
