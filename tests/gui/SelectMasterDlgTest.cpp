// The Select Master Device dialog: its template, the names in order with the first selected,
// OK, double-click, Cancel and the close box; and the dialog put up for a search thread by an
// upgrade dialog, with three simulated devices answering on UDP.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/FrameType.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/FreeUdpPort.h"
#include "support/GuiSupport.h"
#include "support/ParsedSimConfig.h"
#include "support/ScriptedDialogServices.h"
#include "support/SessionTables.h"
#include "ui/CSelectMasterDlg.h"
#include "ui/CUpgradeDialog.h"
#include "ui/ControlId.h"

namespace quorvane {
namespace {

using test::PumpUntil;
using Names = std::vector<std::string>;

// Bounds the watchdog in RunModal and the wait for the search. Both end as soon as their condition
// is met, so only a hanging run takes this long.
constexpr int kLimitMs = 60000;
constexpr int kList = 1004;

QListWidget* ListOf(const QWidget* dialog) {
    return FindControl<QListWidget>(dialog, kList);
}

// The row's rectangle is in viewport coordinates, so both events go to the viewport and not to the
// list widget itself. The row must exist and be laid out.
void DoubleClickRow(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    // As a user's double-click arrives: the first click, then the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Shows dialog modally with names; act runs once it is up. Returns the exec result.
int RunModal(CSelectMasterDlg& dialog, const Names& names,
             const std::function<void(CSelectMasterDlg&)>& act) {
    for (const std::string& name : names) {
        EXPECT_TRUE(dialog.AddName(name));
    }
    // A zero timer fires only once exec() below runs the event loop, so act meets a dialog that is
    // already up. The dialog as context object drops the timer if it is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, act] { act(dialog); });
    // A dialog that the action failed to close ends the test instead of hanging it.
    QTimer::singleShot(kLimitMs, &dialog, [&dialog] {
        // The timer is still pending when act has closed the dialog in time, hence the check. The
        // result -1 cannot pass for Accepted or Rejected.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.done(-1);
        }
    });
    return dialog.exec();
}

TEST(SelectMasterDlgTest, TheTemplateCarriesItsTextsAndIds) {
    CSelectMasterDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Select Master Device");
    QListWidget* list = ListOf(&dialog);
    ASSERT_NE(list, nullptr);
    // GetSelection() is used as an index into the names in the order they were given; a sorting
    // list would make row numbers point at other names.
    EXPECT_FALSE(list->isSortingEnabled());
    auto* ok = FindControl<QPushButton>(&dialog, IDOK);
    auto* cancel = FindControl<QPushButton>(&dialog, IDCANCEL);
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Cancel");
    std::vector<std::string> labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        labels.push_back(label->text().toStdString());
    }
    EXPECT_EQ(labels, (Names{"Master device list:",
                             "More than one Master device has been found. Only one Master/slave "
                             "device can be upgraded at a time. Please select one of the Master "
                             "devices from the list."}));
}

// One way to close the dialog: act does it, result is what exec() must return and selection what
// GetSelection() must give afterwards, with -1 for no choice. The text in what labels a failure.
struct ChoiceCase {
    const char* what;
    std::function<void(CSelectMasterDlg&)> act;
    int result;
    int selection;
};

TEST(SelectMasterDlgTest, EveryWayOfClosingGivesItsSelection) {
    const Names names = {"Zeta", "Alpha", "Mid"};
    const std::vector<ChoiceCase> cases = {
        {"OK keeps the first line",
         [](CSelectMasterDlg& d) {
             QTest::mouseClick(FindControl<QPushButton>(&d, IDOK), Qt::LeftButton);
         },
         QDialog::Accepted, 0},
        {"a double-click chooses its line",
         [](CSelectMasterDlg& d) { DoubleClickRow(ListOf(&d), 1); }, QDialog::Accepted, 1},
        {"OK after selecting the third line",
         [](CSelectMasterDlg& d) {
             ListOf(&d)->setCurrentRow(2);
             QTest::mouseClick(FindControl<QPushButton>(&d, IDOK), Qt::LeftButton);
         },
         QDialog::Accepted, 2},
        {"OK without a selected line",
         [](CSelectMasterDlg& d) {
             // clearSelection() leaves the current row at 0 and only deselects it. The expected -1
             // therefore shows that the answer comes from the selected line and not from the
             // current one.
             ListOf(&d)->clearSelection();
             QTest::mouseClick(FindControl<QPushButton>(&d, IDOK), Qt::LeftButton);
         },
         QDialog::Accepted, -1},
        {"Cancel",
         [](CSelectMasterDlg& d) {
             QTest::mouseClick(FindControl<QPushButton>(&d, IDCANCEL), Qt::LeftButton);
         },
         QDialog::Rejected, -1},
        {"Esc", [](CSelectMasterDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected,
         -1},
        {"the close box", [](CSelectMasterDlg& d) { d.close(); }, QDialog::Rejected, -1},
    };
    for (const ChoiceCase& c : cases) {
        CSelectMasterDlg dialog;
        Names shown;
        // -2 is neither a row nor the -1 of a list without a current row, so it shows when the
        // action never ran.
        int selectedWhenShown = -2;
        const int result = RunModal(dialog, names, [&](CSelectMasterDlg& d) {
            QListWidget* list = ListOf(&d);
            for (int i = 0; i < list->count(); ++i) {
                shown.push_back(list->item(i)->text().toStdString());
            }
            selectedWhenShown = list->currentRow();
            c.act(d);
        });
        EXPECT_EQ(shown, names) << c.what;
        EXPECT_EQ(selectedWhenShown, 0) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(dialog.GetSelection(), c.selection) << c.what;
    }
}

TEST(SelectMasterDlgTest, ItHoldsAsManyNamesAsTheDeviceTable) {
    CSelectMasterDlg dialog;
    for (int i = 0; i < CSelectMasterDlg::kMaxNames; ++i) {
        ASSERT_TRUE(dialog.AddName("Device " + std::to_string(i)));
    }
    // The refused name must leave the count where it was and not replace the last entry: the row
    // read below is still Device 199, which also fixes kMaxNames at 200.
    EXPECT_FALSE(dialog.AddName("one too many"));
    EXPECT_EQ(dialog.Count(), CSelectMasterDlg::kMaxNames);
    dialog.show();
    EXPECT_EQ(ListOf(&dialog)->count(), CSelectMasterDlg::kMaxNames);
    EXPECT_EQ(ListOf(&dialog)->item(CSelectMasterDlg::kMaxNames - 1)->text(), "Device 199");
    dialog.ClearNames();
    EXPECT_EQ(dialog.Count(), 0);
}

// Builds a simulator description of one device with one module. The name serves as both device
// name and module model, so the model read at the end of the search tells which rack it came from.
std::string Rack(const std::string& name) {
    return "[device]\nname=" + name +
           "\nkind=2\naddress_length=2\nprotocol=0x20\n[module]\nmid=1-1\nmodel=" + name +
           "\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n";
}

struct UdpDevice {
    UdpDevice(const std::string& description, const std::string& address, int port)
        : device(test::ParsedSimConfig(description)), endpoint(&device, address, port) {}
    bool HeardChooseMaster() const {
        for (const SimReceivedFrame& frame : device.Received()) {
            // The frame type is the byte at index 2, so shorter frames are passed over before it
            // is read.
            if (frame.bytes.size() > 2 && frame.bytes[2] == REQ_CHOOSE_MASTER) {
                return true;
            }
        }
        return false;
    }
    // Declared before endpoint, which is given a pointer to it: members are built in this order
    // and destroyed in reverse, so the device outlives its endpoint.
    SimDevice device;
    SimUdpEndpoint endpoint;
};

TEST(SelectMasterDlgTest, ASearchThreadPutsItUpAndTheDoubleClickedDeviceIsChosen) {
    const int port = test::FreeUdpPort();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<UdpDevice>> devices;
    const Names racks = {"Rack A", "Rack B", "Rack C"};
    for (size_t i = 0; i < racks.size(); ++i) {
        // Held by pointer because each endpoint is given the address of the device beside it,
        // which must not move when the vector grows. The racks share one port and differ in
        // loopback address, with i + 2 as its last number.
        devices.push_back(
            std::make_unique<UdpDevice>(Rack(racks[i]), "127.0.0." + std::to_string(i + 2), port));
        std::string error;
        ASSERT_TRUE(devices.back()->endpoint.Start(&error)) << error;
    }

    test::ScriptedDialogServices services;
    CUpgradeDialog owner(DialogStyle::Advanced, services, nullptr);
    Names shown;
    int selectedWhenShown = -2;
    bool onGuiThread = false;
    // Runs while the search thread waits for its answer. The dialog's own event loop runs inside
    // this call, and the rows are copied out before the double-click closes it.
    services.onMaster = [&](QWidget* parent, const Names& names) {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        CSelectMasterDlg dialog(parent);
        const int result = RunModal(dialog, names, [&](CSelectMasterDlg& d) {
            QListWidget* list = ListOf(&d);
            for (int i = 0; i < list->count(); ++i) {
                shown.push_back(list->item(i)->text().toStdString());
            }
            selectedWhenShown = list->currentRow();
            DoubleClickRow(list, 1);
        });
        return MasterChoice{result == QDialog::Accepted, dialog.GetSelection()};
    };

    CUpgradeSession& session = owner.Session();
    ASSERT_TRUE(test::SessionTables::UdpLink(session).Open());
    session.ClearDatagramEnumerate();
    WorksheetSettings settings = session.Settings();
    settings.useSerial = 0;
    settings.udpPort = port;
    settings.retryInterval = 100;
    settings.retryCount = 3;
    session.ApplySettings(settings);
    ASSERT_TRUE(session.StartSearch(owner.OwnerWindow(), false, false));
    // The search thread's request for a choice is served by this thread, so it must pump; joining
    // straight away would wait for a thread that is waiting for this one.
    ASSERT_TRUE(PumpUntil([&] { return !session.Search().IsRunning(); }, kLimitMs));
    session.JoinSearch();

    ASSERT_EQ(services.CountOf(test::ScriptedDialogServices::Kind::Master), 1);
    EXPECT_TRUE(onGuiThread);
    const Names given = services.CallsOf(test::ScriptedDialogServices::Kind::Master)[0].names;
    // The dialog lists the names the search gave, in the order its replies were collected.
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(shown, given);
    // The chosen row is used as an index into the device table, so both must have the same order.
    // It is not compared with racks, since replies may arrive in another order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(given[static_cast<size_t>(i)], session.Devices()[i].name) << i;
    }
    EXPECT_EQ(selectedWhenShown, 0);
    EXPECT_EQ(session.Search().GetSelected(), 1);
    // Exactly the chosen device was told, and its module was read.
    const std::string chosen = given[1];
    for (size_t i = 0; i < racks.size(); ++i) {
        EXPECT_EQ(devices[i]->HeardChooseMaster(), racks[i] == chosen) << racks[i];
    }
    ASSERT_EQ(session.Modules().count, 1);
    EXPECT_EQ(std::string(session.Modules()[0].model), chosen);
}

}  // namespace
}  // namespace quorvane
