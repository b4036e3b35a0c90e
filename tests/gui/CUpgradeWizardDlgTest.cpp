// The upgrade wizard's window, offscreen, driven through its controls against a simulated rack
// on a pseudo-terminal: the pages and what each shows, the device list with its colours and the
// description, help by page, the failure page, and Cancel, Esc and the close box. With
// QUORVANE_SCREENSHOT_DIR set, the whole road also saves a picture of each page there.

#include "ui/CUpgradeWizardDlg.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/MatchEntry.h"
#include "platform/StringTable.h"
#include "protocol/FrameType.h"
#include "session/UpgradeLog.h"
#include "sim/SimDevice.h"
#include "support/GuiSupport.h"
#include "support/PtyPair.h"
#include "support/ScopedCurrentDirectory.h"
#include "support/ScriptedDialogServices.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"
#include "ui/ControlId.h"
#include "ui/StopSignalNotifier.h"

namespace quorvane {
namespace {

using test::ClickControl;
using test::Control;
using test::ControlEnabled;
using test::PumpUntil;
using test::ScriptedDialogServices;
using Kind = test::ScriptedDialogServices::Kind;

constexpr int kLimitMs = 30000;

const char kRack[] =
    "[device]\nname=Rack G\nkind=2\naddress_length=2\nprotocol=0x20\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM7\n"
    "[module]\nmid=1-2\nmodel=QV-200\nhardware=AI4\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=AVR\n";

const char kAgreement[] =
    "Firmware Upgrade Utility: terms of use\n\n"
    "1. The firmware is licensed for the devices it is made for.\n"
    "2. Keep the device powered and connected until the upgrade has finished.\n"
    "3. The upgrade log Vantorillog.txt records every step.\n";

// The controls of the device page, which the welcome page hides.
const int kDevicePageControls[] = {1023, 1030, 1032, 1033, 1035, 1031, 1060, 1034, 1014};
const int kWelcomePageControls[] = {1029, 1052, 1053};

QString PageText(int id) {
    return QString::fromUtf8(LoadString(id)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Two upgrade files and a serial worksheet in a scratch directory, the rack on COM2 behind a COM1
// where nothing answers, scripted dialog services and the wizard over them.
class CUpgradeWizardDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_TRUE(dir_.WriteFile("a.ufd", test::UfdBuilder().CodeSize(16 * 6).Bytes()));
        ASSERT_TRUE(dir_.WriteFile(
            "b.ufd", test::UfdBuilder().Model("QV-200").HwModule("AI4").CodeSize(16 * 4).Bytes()));
        WriteWorksheet("");
        CreateLog(dir_.Path());
    }
    void TearDown() override { dialog_.reset(); }

    void WriteWorksheet(const std::string& extra) {
        ASSERT_TRUE(dir_.WriteFile(
            "ws.uws", "Port Setting=COM1\r\n" + extra + "Data File=a.ufd\r\nData File=b.ufd\r\n"));
    }
    void ServeRack() {
        rig_ = std::make_unique<test::SimSerialRig>();
        ASSERT_NO_FATAL_FAILURE(rig_->StartDevice(kRack));
    }
    CUpgradeWizardDlg& Show(bool iniAbsent = false) {
        std::string ports = "COM1=" + silent_.SlavePath();
        if (rig_) {
            ports += ",COM2=" + rig_->Endpoint().SlavePath();
        }
        // One at a time: each restores what it found when it goes.
        ports_.reset();
        ports_ = std::make_unique<test::ScopedPortsEnv>(ports);
        dialog_.reset();
        dialog_ = std::make_unique<CUpgradeWizardDlg>(services_);
        dialog_->SetLogDirectory(dir_.Path());
        dialog_->SetWorksheetPath(dir_.PathOf("ws.uws"));
        dialog_->SetIniAbsent(iniAbsent);
        // The wizard's help file lies beside the program.
        EXPECT_TRUE(dir_.WriteFile("quorvane.hlp", "help"));
        dialog_->SetProgramPath(dir_.PathOf("quorvane"));
        dialog_->SetShowAbout([this](QWidget*) { ++aboutShown_; });
        dialog_->show();
        return *dialog_;
    }
    // Shown with the agreement text file in the current directory, where the wizard reads it.
    CUpgradeWizardDlg& ShowWithAgreement(const std::string& text) {
        EXPECT_TRUE(dir_.WriteFile("VNTLicenseAgreement.txt", text));
        test::ScopedCurrentDirectory inDir(dir_.Path());
        return Show();
    }
    QWidget* At(int id) const { return Control(dialog_.get(), id); }
    QString TextOf(int id) const {
        if (auto* label = qobject_cast<QLabel*>(At(id))) {
            return label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(At(id))) {
            return button->text();
        }
        return qobject_cast<QPlainTextEdit*>(At(id))->toPlainText();
    }
    bool Shown(int id) const { return At(id)->isVisibleTo(dialog_.get()); }
    bool IsDefault(int id) const { return qobject_cast<QPushButton*>(At(id))->isDefault(); }
    QTreeWidget* DeviceList() const { return qobject_cast<QTreeWidget*>(At(1032)); }
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        auto* list = qobject_cast<QListWidget*>(At(1023));
        for (int i = 0; i < list->count(); ++i) {
            lines.push_back(list->item(i)->text().toStdString());
        }
        return lines;
    }
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void ExpectPage(bool welcome) const {
        for (int id : kDevicePageControls) {
            EXPECT_EQ(Shown(id), !welcome) << id;
        }
        for (int id : kWelcomePageControls) {
            EXPECT_EQ(Shown(id), welcome) << id;
        }
    }
    // "Next >" on the welcome page, and the events until the device list is filled.
    void RunDevicePage() {
        ClickControl(dialog_.get(), 1057);
        ASSERT_TRUE(PumpUntil([this] { return !dialog_->Road().Busy(); }, kLimitMs));
    }
    // "Next >" on the device page, and the loop until the first module's transfer is under way.
    void StartUpgradeUntilTheFirstModuleIsBusy() {
        ClickControl(dialog_.get(), 1057);
        ASSERT_TRUE(PumpUntil(
            [this] {
                return dialog_->Road().IsUpgrading() &&
                       (dialog_->Session().Modules()[0].matchState & RowBusy) != 0;
            },
            kLimitMs));
    }
    int AllDoneRequests() const {
        int count = 0;
        for (const SimReceivedFrame& frame : rig_->Device().Received()) {
            count += frame.bytes.size() > 2 && frame.bytes[2] == REQ_ALL_DONE ? 1 : 0;
        }
        return count;
    }
    void SaveScreenshot(const char* name) const {
        const char* folder = getenv("QUORVANE_SCREENSHOT_DIR");
        if (folder != nullptr && *folder != '\0') {
            // The layout of a page follows when its events have run.
            test::PumpFor(100);
            EXPECT_TRUE(dialog_->grab().save(QString::fromUtf8(folder) + "/" + name));
        }
    }

    test::ScopedPortsEnv noPorts_{""};
    test::TempDir dir_{"quorvane-wizard-gui"};
    test::PtyPair silent_;
    std::unique_ptr<test::SimSerialRig> rig_;
    std::unique_ptr<test::ScopedPortsEnv> ports_;
    ScriptedDialogServices services_;
    int aboutShown_ = 0;
    std::unique_ptr<CUpgradeWizardDlg> dialog_;
};

TEST_F(CUpgradeWizardDlgTest, WholeRoadThroughItsPages) {
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    CUpgradeWizardDlg& dialog = ShowWithAgreement(kAgreement);
    EXPECT_EQ(TextOf(1029).toStdString(), kAgreement);
    EXPECT_EQ(dialog.windowTitle(), "Firmware Upgrade Utility");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);

    // The welcome page.
    ExpectPage(true);
    EXPECT_EQ(TextOf(1027), PageText(0x1400));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(At(1052))->isChecked());
    EXPECT_TRUE(ControlEnabled(&dialog, 1057));
    EXPECT_TRUE(IsDefault(1057));
    EXPECT_FALSE(ControlEnabled(&dialog, 1025));
    EXPECT_EQ(TextOf(1036), "About");
    EXPECT_EQ(TextOf(1057), "Next >");
    ClickControl(&dialog, 1053);
    EXPECT_FALSE(ControlEnabled(&dialog, 1057));
    ClickControl(&dialog, 1052);
    EXPECT_TRUE(ControlEnabled(&dialog, 1057));
    ClickControl(&dialog, 1036);
    EXPECT_EQ(aboutShown_, 1);
    ClickControl(&dialog, 57670);
    ASSERT_EQ(services_.CountOf(Kind::Desktop), 1);
    EXPECT_EQ(services_.CallsOf(Kind::Desktop)[0].text, dir_.PathOf("quorvane.hlp"));
    EXPECT_EQ(dialog.LastHelpContext(), 262359);
    SaveScreenshot("wizard-welcome.png");

    // The device page, once the sequence has found the rack.
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ExpectPage(false);
    EXPECT_EQ(TextOf(1027), PageText(0x1401));
    EXPECT_EQ(TextOf(1036), "View Log");
    EXPECT_TRUE(ControlEnabled(&dialog, 1057));
    EXPECT_TRUE(ControlEnabled(&dialog, 1025));
    EXPECT_TRUE(ControlEnabled(&dialog, 2));
    EXPECT_TRUE(IsDefault(1057));
    QTreeWidget* list = DeviceList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "QV-100 (IO8) : 001-001");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "QV-200 (AI4) : 001-002");
    // The column is at least its designed width and shows every row's whole text.
    EXPECT_GE(list->columnWidth(0), 134);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.features |= QStyleOptionViewItem::HasDisplay;
        const int needed = list->itemDelegateForIndex(index)->sizeHint(option, index).width();
        EXPECT_LE(needed, list->visualRect(index).width()) << row;
        EXPECT_LE(list->visualRect(index).right(), list->viewport()->width()) << row;
    }
    EXPECT_EQ(test::PaintedRowColour(list, 0), QColor(128, 255, 255));
    EXPECT_TRUE(HasLine("> Loading & testing files: OK"));
    // Selecting a module describes it; a click beside the rows empties the description.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(TextOf(1035),
              "CPU : AVR \nDevice F/W: Ver 1.1.000\nUpgrade F/W: Ver 0.1.000\nMID: 001-002");
    SaveScreenshot("wizard-devices.png");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(10, list->viewport()->height() - 5));
    EXPECT_EQ(TextOf(1035), "");
    ClickControl(&dialog, 57670);
    EXPECT_EQ(dialog.LastHelpContext(), 0);

    // The upgrade and the finish page.
    ClickControl(&dialog, 1057);
    EXPECT_FALSE(ControlEnabled(&dialog, 1057));
    EXPECT_FALSE(ControlEnabled(&dialog, 2));
    EXPECT_FALSE(ControlEnabled(&dialog, 1060));
    ASSERT_TRUE(PumpUntil([&] { return dialog.Road().FinishResult() >= 0; }, kLimitMs));
    EXPECT_EQ(TextOf(1027), PageText(0x1402));
    EXPECT_EQ(TextOf(1057), "Finish");
    EXPECT_TRUE(ControlEnabled(&dialog, 1057));
    EXPECT_TRUE(IsDefault(1057));
    EXPECT_FALSE(ControlEnabled(&dialog, 2));
    EXPECT_FALSE(ControlEnabled(&dialog, 1025));
    EXPECT_EQ(StatusLines().back(), "> Firmware upgrade: OK");
    EXPECT_EQ(test::PaintedRowColour(list, 0), QColor(255, 0, 255));
    EXPECT_EQ(test::PaintedRowColour(list, 1), QColor(255, 0, 255));
    ClickControl(&dialog, 57670);
    EXPECT_EQ(dialog.LastHelpContext(), 262360);
    SaveScreenshot("wizard-finished.png");

    ClickControl(&dialog, 1057);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CUpgradeWizardDlgTest, CancelEndsTheWizardAndTellsTheDeviceOnlyAfterASearch) {
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    // Before "Next >": nothing reaches the device.
    Show();
    ClickControl(dialog_.get(), 2);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(rig_->Device().ReceivedCount(), 0u);

    // Esc during the sequence's search does nothing; after it, Cancel sends All Upgrades Done
    // once and ends the wizard.
    CUpgradeWizardDlg& dialog = Show();
    ClickControl(&dialog, 1057);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Session().Search().IsRunning(); }, kLimitMs));
    EXPECT_FALSE(ControlEnabled(&dialog, 2));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Road().Busy(); }, kLimitMs));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(AllDoneRequests(), 0);

    // "< Back" and "Next >" run the whole sequence again; the status list keeps growing.
    const size_t firstPass = StatusLines().size();
    ClickControl(&dialog, 1025);
    ExpectPage(true);
    EXPECT_EQ(TextOf(1027), PageText(0x1400));
    EXPECT_FALSE(ControlEnabled(&dialog, 1025));
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    EXPECT_EQ(StatusLines().size(), 2 * firstPass);
    EXPECT_EQ(DeviceList()->topLevelItemCount(), 2);
    EXPECT_EQ(AllDoneRequests(), 0);
    ClickControl(&dialog, 2);
    EXPECT_EQ(AllDoneRequests(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(CUpgradeWizardDlgTest, CloseBoxDuringTheUpgradeAsksAndClosesOnceTheJobHasStopped) {
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    CUpgradeWizardDlg& dialog = Show();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_NO_FATAL_FAILURE(StartUpgradeUntilTheFirstModuleIsBusy());

    services_.QueueBoxAnswer(BoxResult::Yes);
    dialog.close();
    const std::vector<ScriptedDialogServices::Call> boxes = services_.CallsOf(Kind::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadString(0x14a1));
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].style.buttons, BoxButtons::YesNo);
    EXPECT_EQ(boxes[0].style.icon, BoxIcon::Warning);
    EXPECT_EQ(boxes[0].style.defaultButton, 1);

    // No further question: the wizard passes the finish page and closes by itself.
    ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, kLimitMs));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_NE(dialog.Road().FinishResult(), -1);
    EXPECT_EQ(services_.CountOf(Kind::Box), 1);
}

// SIGTERM closes the wizard as its close box does, but nobody is there to answer "stop the
// upgrade?": the job is cancelled unasked and waited for, and the wizard ends with it.
TEST_F(CUpgradeWizardDlgTest, AStopSignalDuringTheUpgradeClosesWithoutTheQuestion) {
    StopSignalNotifier stop;
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    CUpgradeWizardDlg& dialog = Show();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_NO_FATAL_FAILURE(StartUpgradeUntilTheFirstModuleIsBusy());

    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, kLimitMs));
    EXPECT_TRUE(stop.StopRequested());
    EXPECT_EQ(services_.CountOf(Kind::Box), 0);
    EXPECT_FALSE(dialog.Road().IsUpgrading());
    EXPECT_NE(dialog.Road().FinishResult(), -1);
}

TEST_F(CUpgradeWizardDlgTest, HelpWithoutAHelpFileShowsTheLaunchersBox) {
    CUpgradeWizardDlg& dialog = Show(true);
    test::TempDir bare;
    dialog.SetProgramPath(bare.PathOf("quorvane"));
    ClickControl(&dialog, 57670);
    EXPECT_EQ(services_.CountOf(Kind::Desktop), 0);
    const std::vector<ScriptedDialogServices::Call> boxes = services_.CallsOf(Kind::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The help file " + bare.PathOf("quorvane.hlp") + " cannot be opened");
    EXPECT_EQ(boxes[0].style.icon, BoxIcon::Error);
    dialog.close();
}

// A module cut short by the cancel is shown as the job left it, not as busy for ever.
TEST_F(CUpgradeWizardDlgTest, EscDuringTheUpgradeReachesTheFinishPageWithNoRowLeftBusy) {
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    CUpgradeWizardDlg& dialog = Show();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_NO_FATAL_FAILURE(StartUpgradeUntilTheFirstModuleIsBusy());

    services_.QueueBoxAnswer(BoxResult::Yes);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Road().FinishResult() >= 0; }, kLimitMs));
    EXPECT_TRUE(dialog.isVisible());
    const std::vector<QColor> busy = {QColor(155, 185, 255), QColor(155, 215, 255)};
    for (int row = 0; row < DeviceList()->topLevelItemCount(); ++row) {
        EXPECT_EQ(dialog.Session().Modules()[row].matchState & RowBusy, 0) << row;
        // Painted twice: a busy row would change colour between two paints.
        for (int paint = 0; paint < 2; ++paint) {
            const QColor colour = test::PaintedRowColour(DeviceList(), row);
            EXPECT_EQ(std::find(busy.begin(), busy.end(), colour), busy.end())
                << row << " " << colour.name().toStdString();
        }
    }
}

TEST_F(CUpgradeWizardDlgTest, FailurePageAndAWorksheetWithoutTheCpuLine) {
    // No device on either port: the coded line, the failure page, Cancel as the way out.
    CUpgradeWizardDlg& dialog = Show(true);
    EXPECT_FALSE(Shown(1036));
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    EXPECT_TRUE(Shown(1036));
    EXPECT_EQ(TextOf(1036), "View Log");
    EXPECT_TRUE(HasLine("> No device attached to the serial port (code: 4108)"));
    EXPECT_EQ(StatusLines().back(), "> Firmware upgrade: failed");
    EXPECT_EQ(TextOf(1027), PageText(0x1403));
    EXPECT_EQ(TextOf(1057), "Finish");
    EXPECT_FALSE(ControlEnabled(&dialog, 1057));
    EXPECT_FALSE(ControlEnabled(&dialog, 1025));
    EXPECT_TRUE(ControlEnabled(&dialog, 2));
    EXPECT_TRUE(IsDefault(2));
    ClickControl(&dialog, 57670);
    EXPECT_EQ(dialog.LastHelpContext(), 262361);
    ClickControl(&dialog, 1036);
    ASSERT_EQ(services_.CountOf(Kind::Desktop), 2);
    EXPECT_EQ(services_.CallsOf(Kind::Desktop)[1].text, dir_.PathOf("Vantorillog.txt"));
    ClickControl(&dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // "Others" = 0: the description starts with the firmware line.
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    WriteWorksheet("Others=0\r\n");
    Show();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    QTreeWidget* list = DeviceList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(TextOf(1035), "Device F/W: Ver 1.1.000\nUpgrade F/W: Ver 0.1.000\nMID: 001-001");
}

TEST_F(CUpgradeWizardDlgTest, DestroyedDuringTheSearchStopsItAndReleasesThePort) {
    ASSERT_NO_FATAL_FAILURE(ServeRack());
    CUpgradeWizardDlg& dialog = Show();
    ClickControl(&dialog, 1057);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Session().Search().IsRunning(); }, kLimitMs));
    // The search is cancelled and joined while its calls are refused; nothing waits on the
    // other.
    dialog_.reset();
    // The device's port is free again: a new wizard finds the rack on it.
    CUpgradeWizardDlg& again = Show();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    EXPECT_EQ(DeviceList()->topLevelItemCount(), 2);
    EXPECT_TRUE(ControlEnabled(&again, 1057));
}

TEST_F(CUpgradeWizardDlgTest, AgreementTextIsTheFirst10240BytesOfItsFile) {
    std::string text;
    for (int i = 0; text.size() < 11000; ++i) {
        text += "Term " + std::to_string(i) + "\n";
    }
    ShowWithAgreement(text);
    EXPECT_EQ(TextOf(1029).toStdString(), text.substr(0, 10240));
}

}  // namespace
}  // namespace quorvane
