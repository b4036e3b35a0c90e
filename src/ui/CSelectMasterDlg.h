#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DiscoveryTables.h"

namespace Ui {
class CSelectMasterDlg;
}

namespace quorvane {

// The Select Master Device dialog (template 130): the names of the devices that answered a
// search, in the order their replies were collected, the first one selected. OK or a
// double-click on a line chooses the selected line (-1 when none is); Cancel, Esc and the
// close box choose nothing (-1). The search reaches it through its owner's
// Window::SelectMaster; a dialog shows it through DialogServices::SelectMaster.
//
// It lists as many names as the device table can hold, so that every answering device can be
// chosen; a name beyond that is refused.
class CSelectMasterDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxNames = kTableCapacity;

    explicit CSelectMasterDlg(QWidget* parent = nullptr);
    ~CSelectMasterDlg() override;

    void ClearNames() { names_.clear(); }
    // Adds a name after the others; false (nothing added) when the list is full.
    bool AddName(const std::string& text);
    int Count() const { return static_cast<int>(names_.size()); }
    // The line chosen by OK or a double-click, or -1.
    int GetSelection() const { return selection_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The dialog's initialisation: the list shows the names, the first one selected.
    void FillList();

    std::unique_ptr<Ui::CSelectMasterDlg> ui_;
    std::vector<std::string> names_;
    int selection_ = 0;
};

}  // namespace quorvane
