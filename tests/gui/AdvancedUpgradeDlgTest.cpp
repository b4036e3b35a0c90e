// The Advanced dialog driven through its controls, offscreen, against the simulated rack on a
// pseudo-terminal: the communication controls and the port list, the file list's texts and
// colours, pairing by hand in both modes, Auto Match, removing pairs, searching, upgrading,
// and the close box and Esc while a worker runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "support/AdvancedDialogFixture.h"
#include "support/DialogGeometry.h"
#include "support/GuiSupport.h"
#include "support/PortHolder.h"
#include "support/UfdBuilder.h"
#include "ui/AdvancedRowColours.h"
#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/ControlId.h"
#include "ui/MatchRowColours.h"

namespace quorvane::test {
namespace {

using C = AdvancedControl;
using Kind = ScriptedDialogServices::Kind;

int Id(C control) {
    return ControlId(control);
}

// Sets a file's modification time to a moment of the UTC clock (the test's local time).
void Touch(const std::string& path, int year, int month, int day, int hour, int minute) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    const struct timespec times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
    // A fatal assertion leaves only this helper, not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class AdvancedUpgradeDlgTest : public AdvancedDialogFixture {};

TEST_F(AdvancedUpgradeDlgTest, ANewDialogIsOnEthernetAndSerialListsOnlyTheFreePorts) {
    PtyPair com1;
    PtyPair com2;
    PtyPair com3;
    ASSERT_TRUE(com1.IsOpen() && com2.IsOpen() && com3.IsOpen());
    PortHolder holder(com2.SlavePath());
    ASSERT_TRUE(holder.Holds());
    ASSERT_NO_FATAL_FAILURE(Show("COM1=" + com1.SlavePath() + ",COM2=" + com2.SlavePath() +
                                 ",COM3=" + com3.SlavePath()));

    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Advanced Firmware Upgrade");
    EXPECT_TRUE(Get<QRadioButton>(C::Ethernet)->isChecked());
    EXPECT_FALSE(Get<QRadioButton>(C::SerialPort)->isChecked());
    EXPECT_EQ(Get<QLineEdit>(C::ProtocolField)->text().toStdString(), "UDP");
    EXPECT_EQ(Get<QLineEdit>(C::UdpPortField)->text().toStdString(), "20822");
    EXPECT_EQ(EnabledOf({C::ComPort, C::AutoDetect}), Ids{});
    EXPECT_EQ(EnabledOf({C::ProtocolField, C::UdpPortField, C::IpAddress}),
              (Ids{1021, 1004, 1015}));
    EXPECT_EQ(PairControls(), (Ids{1001}));
    EXPECT_EQ(EnabledOf({C::CancelUpgrade, C::Exit, C::ViewLog, C::Enumerate, C::LoadWorksheet}),
              (Ids{1, 1017, 1003, 1025}));
    EXPECT_EQ(List(C::FileList)->model()->headerData(2, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(List(C::ModuleList)->model()->columnCount(), 4);

    // The two read-only fields look it; the address field looks like a field to type into.
    for (C field : {C::ProtocolField, C::UdpPortField}) {
        const QPalette look = Get<QLineEdit>(field)->palette();
        EXPECT_EQ(look.color(QPalette::Base), look.color(QPalette::Window)) << Id(field);
    }
    const QPalette addressLook = Get<QLineEdit>(C::IpAddress)->palette();
    EXPECT_NE(addressLook.color(QPalette::Base), addressLook.color(QPalette::Window));

    // The IP address control keeps what is typed: a number above 255 stays and shows as wrong
    // (the search then refuses it), letters and a fourth digit are not taken.
    auto* ip = Get<QLineEdit>(C::IpAddress);
    const QColor normal = ip->palette().color(QPalette::Text);
    ip->setFocus();
    QTest::keyClicks(ip, "x300.1.1.1");
    EXPECT_EQ(ip->text().toStdString(), "300.1.1.1");
    EXPECT_NE(ip->palette().color(QPalette::Text), normal);
    EXPECT_EQ(ip->toolTip().toStdString(),
              "An IP address is four numbers from 0 to 255, such as 192.168.1.20");
    ip->clear();
    QTest::keyClicks(ip, "10.0.0.2551");
    EXPECT_EQ(ip->text().toStdString(), "10.0.0.255");
    EXPECT_EQ(ip->palette().color(QPalette::Text), normal);
    EXPECT_TRUE(ip->toolTip().isEmpty());
    ip->clear();

    // A worksheet on COM3 switches to the serial link: COM1 and COM3 are listed, COM3 chosen.
    ASSERT_TRUE(dir_.WriteFile("com3.uws", "Port Setting=COM3\nData File=io8.ufd\n"));
    services_.QueueOpenFile(dir_.PathOf("com3.uws"));
    Click(C::LoadWorksheet);
    auto* combo = Get<QComboBox>(C::ComPort);
    auto expectPorts = [&] {
        EXPECT_TRUE(Get<QRadioButton>(C::SerialPort)->isChecked());
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0).toStdString(), "COM1  (" + com1.SlavePath() + ")");
        EXPECT_EQ(combo->itemText(1).toStdString(), "COM3  (" + com3.SlavePath() + ")");
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_EQ(EnabledOf({C::ComPort, C::AutoDetect, C::ProtocolField, C::UdpPortField,
                             C::IpAddress, C::Enumerate}),
                  (Ids{1042, 1041, 1003}));
    };
    expectPorts();
    EXPECT_EQ(Rows(C::FileList), 1);

    Click(C::Ethernet);
    EXPECT_TRUE(Get<QRadioButton>(C::Ethernet)->isChecked());
    EXPECT_EQ(EnabledOf({C::ComPort, C::AutoDetect}), Ids{});
    EXPECT_FALSE(dialog_->Session().SerialLink().IsOpen());
    Click(C::SerialPort);
    expectPorts();
    EXPECT_TRUE(dialog_->Session().SerialLink().IsOpen());
    Click(C::Exit);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
}

// Takes five files through loading and testing: three tiny ones, a good one and a damaged one.
// Rows keep the order in which the files were added, so row 3 is io8.ufd and row 4 is bad.ufd.
TEST_F(AdvancedUpgradeDlgTest, TheFileListShowsSizesDatesAndTheTestsColours) {
    ASSERT_TRUE(dir_.WriteFile("empty.ufd", ""));
    ASSERT_TRUE(dir_.WriteFile("one.ufd", std::string(1, 'K')));
    // One byte over 1024, to show that sizes round up: 1025 bytes read as 2 KB and a single byte
    // as 1 KB, while an empty file stays at 0 KB.
    ASSERT_TRUE(dir_.WriteFile("k.ufd", std::string(1025, 'K')));
    std::vector<uint8_t> bad = io8_;
    // Flips one bit of the last byte, so the file keeps its length and only its content is wrong.
    bad.back() ^= 1;
    ASSERT_TRUE(dir_.WriteFile("bad.ufd", bad));
    ASSERT_NO_FATAL_FAILURE(Touch(dir_.PathOf("empty.ufd"), 2026, 1, 2, 0, 5));
    ASSERT_NO_FATAL_FAILURE(Touch(dir_.PathOf("one.ufd"), 2026, 3, 4, 12, 30));
    ASSERT_NO_FATAL_FAILURE(Touch(dir_.PathOf("k.ufd"), 2026, 11, 12, 13, 7));
    ASSERT_NO_FATAL_FAILURE(Show(""));
    AddFiles({dir_.PathOf("empty.ufd"), dir_.PathOf("one.ufd"), dir_.PathOf("k.ufd"),
              dir_.PathOf("io8.ufd"), dir_.PathOf("bad.ufd")});
    ASSERT_EQ(Rows(C::FileList), 5);
    EXPECT_EQ(services_.CallsOf(Kind::OpenFiles).front().filter,
              "Worksheet Files (*.ufd)|*.ufd|All Files (*.*)|*.*||");

    struct Row {
        const char* name;
        const char* size;
        const char* date;
    };
    // The times pin the date format: minutes have no leading zero, midnight shows as hour 0 with
    // AM, 12:30 is PM, and 13:07 becomes 1:7 PM.
    const Row rows[] = {{"empty.ufd", "0 KB", "1/2/2026 0:5 AM"},
                        {"one.ufd", "1 KB", "3/4/2026 12:30 PM"},
                        {"k.ufd", "2 KB", "11/12/2026 1:7 PM"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(C::FileList, i, 0), rows[i].name) << i;
        EXPECT_EQ(Cell(C::FileList, i, 1), rows[i].size) << i;
        EXPECT_EQ(Cell(C::FileList, i, 2), rows[i].date) << i;
    }
    for (int i = 0; i < 5; ++i) {
        // Before the test the damaged file looks like the others.
        EXPECT_EQ(Colour(C::FileList, i), kFileLoadedColour) << i;
    }

    Click(C::LoadAndTest);
    EXPECT_TRUE(HasStatusLine("> File empty.ufd is too small"));
    EXPECT_TRUE(HasStatusLine("> File bad.ufd failed."));
    // The three tiny files keep the loaded colour after the test; only bad.ufd takes the failed
    // one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Colour(C::FileList, i), kFileLoadedColour) << i;
    }
    EXPECT_EQ(Colour(C::FileList, 3), kFilePassedColour);
    EXPECT_EQ(Colour(C::FileList, 4), kFileFailedColour);
    EXPECT_EQ(EnabledOf({C::LoadAndTest, C::AddFiles, C::DeleteFile}), (Ids{1000, 1002, 1001}));
    // No modules yet: nothing to pair automatically.
    EXPECT_FALSE(Enabled(C::AutoMatch));

    // The failed file is tested again, and passes now; the passed one is not tested again.
    ASSERT_TRUE(dir_.WriteFile("bad.ufd", io8_));
    Click(C::LoadAndTest);
    EXPECT_EQ(LastStatusLine(), "> File bad.ufd passed");
    EXPECT_EQ(Colour(C::FileList, 4), kFilePassedColour);
    auto* status = Get<QListWidget>(C::StatusList);
    // The list holds the lines of both clicks, so a single match proves that io8.ufd was tested
    // only once.
    EXPECT_EQ(status->findItems("> Loading & Testing file io8.ufd", Qt::MatchExactly).size(), 1);

    // "Full Path", and "Delete" of the selected file.
    Click(C::FileFullPath);
    EXPECT_EQ(Cell(C::FileList, 0, 0), dir_.PathOf("empty.ufd"));
    // No row is selected yet, so this click must only bring up the message; the next one, with row
    // 0 selected, removes the file.
    Click(C::DeleteFile);
    EXPECT_EQ(services_.BoxTexts().back(),
              "No file has been selected. Please select a file on the list.");
    ClickRow(C::FileList, 0);
    Click(C::DeleteFile);
    ASSERT_EQ(Rows(C::FileList), 4);
    EXPECT_EQ(Cell(C::FileList, 0, 0), dir_.PathOf("one.ufd"));

    Click(C::ViewLog);
    ASSERT_EQ(services_.CountOf(Kind::Desktop), 1);
    // The log is opened through the scripted desktop service, so the test checks the path handed
    // over and starts no viewer.
    EXPECT_EQ(services_.CallsOf(Kind::Desktop).front().text, dialog_->Session().Log().Path());
    // With no worker running, Esc ends the dialog at once.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(AdvancedUpgradeDlgTest, TheStatusListShowsItsLastLineWholeAboveTheProgressBar) {
    ASSERT_NO_FATAL_FAILURE(Show(""));
    FillStatusList(*dialog_, 40);
    ExpectStatusListAboveProgressBar(Get<QListWidget>(C::StatusList),
                                     Get<QProgressBar>(C::Progress));
    // At its smallest the order of the two holds, and the newest line is whole.
    dialog_->resize(dialog_->minimumSizeHint());
    ASSERT_TRUE(PumpUntil([&] { return dialog_->size() == dialog_->minimumSizeHint(); }, 2000));
    FillStatusList(*dialog_, 1);
    ExpectStatusListAboveProgressBar(Get<QListWidget>(C::StatusList),
                                     Get<QProgressBar>(C::Progress));
}

// Walks one set of files and modules through each way of making and removing pairs. After each
// step it compares PairControls, since the enabled buttons depend on which files and modules are
// paired.
TEST_F(AdvancedUpgradeDlgTest, PairingByHandAutoMatchAndRemovingPairs) {
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(Cell(C::ModuleList, 0, 0), "QV-100 (IO8)");
    EXPECT_EQ(Cell(C::ModuleList, 0, 1), "001-001");
    EXPECT_EQ(Cell(C::ModuleList, 0, 2), "Ver 1.1.000");
    EXPECT_EQ(Cell(C::ModuleList, 0, 3), "ARM");
    EXPECT_EQ(Colour(C::ModuleList, 2), kModuleFreeColour);
    // Id 1001 is the file list's Delete button. In the checks below it is enabled only while no
    // pair exists.
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));

    // One file and two free modules, then "Match".
    ClickRow(C::FileList, 0);
    ClickRow(C::ModuleList, 0);
    // The control key adds the second module to the selection instead of replacing the first.
    ClickRow(C::ModuleList, 1, Qt::ControlModifier);
    EXPECT_TRUE(Enabled(C::Match));
    Click(C::Match);
    // One file paired with two modules gives two entries, one per module.
    ASSERT_EQ(Rows(C::MatchList), 2);
    EXPECT_EQ(Cell(C::MatchList, 0, 0), "io8.ufd");
    EXPECT_EQ(Cell(C::MatchList, 1, 1), "QV-100 (IO8) 001-002");
    EXPECT_EQ(Colour(C::MatchList, 0), kRowMatchedColour);
    EXPECT_EQ(Colour(C::ModuleList, 2), kModuleFreeColour);
    EXPECT_EQ(PairControls(), (Ids{1007, 1040, 1008, 1026, 1013}));
    Click(C::MatchFullPath);
    EXPECT_EQ(Cell(C::MatchList, 0, 0), dir_.PathOf("io8.ufd"));

    // One of the file's two entries goes: it stays paired; the second: it is free again.
    ClickRow(C::MatchList, 0);
    Click(C::DeleteMatch);
    ASSERT_EQ(Rows(C::MatchList), 1);
    // The file stays matched as long as one entry still uses it.
    EXPECT_EQ(dialog_->Session().Files()[0].state, FileMatched);
    EXPECT_EQ(PairControls(), (Ids{1007, 1040, 1008, 1026, 1013}));
    // Removing the entry left no row selected, so this click only brings up the message, and the
    // row has to be clicked again before the next removal.
    Click(C::DeleteMatch);
    EXPECT_EQ(services_.BoxTexts().back(), "Please selects an item from the Match List");
    ClickRow(C::MatchList, 0);
    Click(C::DeleteMatch);
    EXPECT_EQ(Rows(C::MatchList), 0);
    EXPECT_EQ(dialog_->Session().Files()[0].state, FilePassed);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));

    // Auto Match, then Delete All.
    Click(C::AutoMatch);
    ASSERT_EQ(Rows(C::MatchList), 2);
    EXPECT_EQ(PairControls(), (Ids{1040, 1008, 1026, 1013}));
    Click(C::DeleteAllMatches);
    EXPECT_EQ(Rows(C::MatchList), 0);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));

    // Enumerate removes the pairs before it searches.
    Click(C::AutoMatch);
    ASSERT_EQ(Rows(C::MatchList), 2);
    Click(C::Enumerate);
    // Checked right after the click, before events are pumped, so the lists must have been emptied
    // by the click itself and not by a search result.
    EXPECT_EQ(Rows(C::MatchList), 0);
    EXPECT_EQ(Rows(C::ModuleList), 0);
    EXPECT_EQ(dialog_->Session().Files()[0].state, FilePassed);
    EXPECT_EQ(PairControls(), (Ids{1001}));
    // During a search even Exit is disabled, along with everything that could change the link.
    EXPECT_EQ(EnabledOf({C::Exit, C::Enumerate, C::LoadWorksheet, C::Ethernet, C::SerialPort,
                         C::AutoDetect, C::ComPort}),
              Ids{});
    // Pumps the event loop until the search has ended. Without pumping, the dialog could not
    // handle what the worker sends it.
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Road().MayEnd(); }, kLimitMs));
    EXPECT_EQ(Rows(C::ModuleList), 3);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));
    EXPECT_EQ(EnabledOf({C::Exit, C::Enumerate, C::LoadWorksheet, C::Ethernet, C::SerialPort,
                         C::AutoDetect, C::ComPort}),
              (Ids{1, 1003, 1025, 1033, 1034, 1041, 1042}));
}

// Modules belong to the link they were found on, so a switch drops them and their pairs. The files
// and their test results do not depend on the link and stay.
TEST_F(AdvancedUpgradeDlgTest, SwitchingTheLinkRemovesThePairsAndTheModulesOfTheOldOne) {
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    ASSERT_NO_FATAL_FAILURE(Search());
    Click(C::AutoMatch);
    ASSERT_EQ(Rows(C::MatchList), 2);

    Click(C::Ethernet);
    EXPECT_EQ(Rows(C::MatchList), 0);
    EXPECT_EQ(Rows(C::ModuleList), 0);
    EXPECT_EQ(dialog_->Session().Modules().count, 0);
    // The passed colour, not the matched one: the file is free again and need not be tested a
    // second time.
    EXPECT_EQ(Colour(C::FileList, 0), kFilePassedColour);
    EXPECT_EQ(PairControls(), (Ids{1001}));
    EXPECT_TRUE(Enabled(C::Enumerate));

    // Back on the serial link a search finds the rack again; a worksheet for Ethernet then
    // drops its modules as the radio button did.
    Click(C::SerialPort);
    // A new search is needed, because going back to the serial link does not bring the old modules
    // back.
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_TRUE(dir_.WriteFile("net.uws", "Network Protocol=UDP\nData File=io8.ufd\n"));
    services_.QueueOpenFile(dir_.PathOf("net.uws"));
    Click(C::LoadWorksheet);
    EXPECT_TRUE(Get<QRadioButton>(C::Ethernet)->isChecked());
    EXPECT_EQ(Rows(C::ModuleList), 0);
    // The list held two files before; the one named by the worksheet has replaced them.
    EXPECT_EQ(Rows(C::FileList), 1);
    EXPECT_FALSE(dialog_->Session().SerialLink().IsOpen());
}

// In this mode one click on either side selects the partners, so Match needs no second selection.
// The test starts once from a file and once from a module.
TEST_F(AdvancedUpgradeDlgTest, WithMatchingFileAClickMarksWhatTheOtherSideCanTake) {
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    ASSERT_NO_FATAL_FAILURE(Search());
    Click(C::MatchingFile);

    // A click on io8.ufd marks the two modules it fits (blue); on other.ufd none.
    ClickRow(C::FileList, 0);
    EXPECT_TRUE(Enabled(C::Match));
    EXPECT_EQ(Colour(C::ModuleList, 0), kMarkedColour);
    EXPECT_EQ(Colour(C::ModuleList, 1), kMarkedColour);
    EXPECT_EQ(Colour(C::ModuleList, 2), kModuleFreeColour);
    ClickRow(C::FileList, 1);
    // No module takes other.ufd, so there is nothing to pair and Match goes off.
    EXPECT_FALSE(Enabled(C::Match));
    ClickRow(C::FileList, 0);
    Click(C::Match);
    // Starting from the file, Match pairs it with both marked modules at once.
    EXPECT_EQ(Rows(C::MatchList), 2);
    EXPECT_EQ(Colour(C::ModuleList, 0), kModulePairedColour);

    // A click on a module marks the files it can take; "Match" pairs it with the first.
    Click(C::DeleteAllMatches);
    ClickRow(C::ModuleList, 1);
    EXPECT_TRUE(Enabled(C::Match));
    // The selected flags in the session show which files the module can take: io8.ufd, but not
    // other.ufd.
    EXPECT_TRUE(dialog_->Session().Files()[0].selected);
    EXPECT_FALSE(dialog_->Session().Files()[1].selected);
    Click(C::Match);
    // Starting from a module gives a single pair, although a second module would take the same
    // file.
    ASSERT_EQ(Rows(C::MatchList), 1);
    EXPECT_EQ(Cell(C::MatchList, 0, 1), "QV-100 (IO8) 001-002");
    EXPECT_EQ(PairControls(), (Ids{1007, 1040, 1008, 1026, 1013}));
}

TEST_F(AdvancedUpgradeDlgTest, AnUpgradeBlinksItsBusyRowAndGivesTheControlsBack) {
    // 384 bytes of code. The file is written before the dialog loads it, and the same bytes are
    // compared with the device's images at the end.
    const std::vector<uint8_t> big = UfdBuilder().CodeSize(16 * 24).Bytes();
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", big));
    ASSERT_NO_FATAL_FAILURE(ShowOnRack(true));
    ASSERT_NO_FATAL_FAILURE(Search());
    Click(C::AutoMatch);
    ASSERT_EQ(Rows(C::MatchList), 2);
    const std::vector<C>& list = CAdvancedRoad::UpgradeList();
    // Remembers which controls were enabled before the run, to compare with what the run gives
    // back.
    Ids before = EnabledOf(list);

    Click(C::Upgrade);
    EXPECT_EQ(EnabledOf(list), Ids{});
    EXPECT_TRUE(Enabled(C::CancelUpgrade));
    // The first module's row blinks in the two busy colours.
    ASSERT_TRUE(PumpUntil([&] { return Colour(C::MatchList, 0) == kRowBusyColours[0]; }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return Colour(C::MatchList, 0) == kRowBusyColours[1]; }, 2000));
    // Cancel answered No: the upgrade goes on.
    services_.QueueBoxAnswer(BoxResult::No);
    // The No was queued before the click. The images checked below prove that the question did not
    // harm the run.
    Click(C::CancelUpgrade);
    EXPECT_EQ(services_.BoxTexts().back(), "Do you really want to cancel the upgrade?");
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Road().MayEnd(); }, kLimitMs));

    EXPECT_TRUE(rig_.Device().Image(0).Matches(big));
    EXPECT_TRUE(rig_.Device().Image(1).Matches(big));
    // Everything comes back as it was except Upgrade, which needs a new pairing first.
    std::erase(before, Id(C::Upgrade));
    EXPECT_EQ(EnabledOf(list), before);
    EXPECT_FALSE(Enabled(C::CancelUpgrade));
    ASSERT_EQ(Rows(C::MatchList), 2);
    EXPECT_EQ(Colour(C::MatchList, 0), kRowSucceededColour);
    EXPECT_EQ(Colour(C::MatchList, 1), kRowSucceededColour);
    EXPECT_TRUE(HasStatusLine("> Module QV-100 (IO8) : 001-002 upgrade succeeded"));

    // Pairing again enables "Upgrade" again.
    Click(C::LoadAndTest);
    Click(C::AutoMatch);
    EXPECT_TRUE(Enabled(C::Upgrade));
}

TEST_F(AdvancedUpgradeDlgTest, AManualPairingUpgradesExactlyThePairedModules) {
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    ASSERT_NO_FATAL_FAILURE(Search());
    ClickRow(C::FileList, 0);
    // Only the second module is paired, though the first would take the same file.
    ClickRow(C::ModuleList, 1);
    Click(C::Match);
    ASSERT_EQ(Rows(C::MatchList), 1);
    Click(C::Upgrade);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Road().MayEnd(); }, kLimitMs));
    EXPECT_EQ(dialog_->Road().JobResult(), CUpgradeJob::kResultUpgraded);
    // The unpaired module must not have received even an upgrade header.
    EXPECT_FALSE(rig_.Device().Image(0).HasHeader());
    EXPECT_TRUE(rig_.Device().Image(1).Matches(io8_));
    EXPECT_EQ(Colour(C::MatchList, 0), kRowSucceededColour);
}

// Esc and the close box end a firmware write only after the Cancel button's question.
class AdvancedCloseKeyTest : public AdvancedDialogFixture,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(AdvancedCloseKeyTest, DuringAnUpgradeAsksFirstAndEndsOnlyOnYes) {
    const bool byEsc = GetParam();
    const std::vector<uint8_t> big = UfdBuilder().CodeSize(16 * 24).Bytes();
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", big));
    ASSERT_NO_FATAL_FAILURE(ShowOnRack(true));
    ASSERT_NO_FATAL_FAILURE(Search());
    Click(C::AutoMatch);
    Click(C::Upgrade);
    ASSERT_TRUE(PumpUntil(
        [&] { return HasStatusLine("> Module QV-100 (IO8) : 001-001 is upgrading ..."); }, 10000));
    auto closeNow = [&] {
        if (byEsc) {
            QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        } else {
            dialog_->close();
        }
    };
    services_.Clear();

    services_.QueueBoxAnswer(BoxResult::No);
    closeNow();
    ASSERT_EQ(services_.CountOf(Kind::Box), 1);
    EXPECT_EQ(services_.BoxTexts().back(), "Do you really want to cancel the upgrade?");
    EXPECT_TRUE(dialog_->Road().IsUpgrading());
    const size_t afterNo = rig_.Device().ReceivedCount();
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > afterNo + 3; }, kLimitMs));
    EXPECT_TRUE(dialog_->isVisible());

    services_.QueueBoxAnswer(BoxResult::Yes);
    closeNow();
    EXPECT_EQ(services_.CountOf(Kind::Box), 2);
    ASSERT_TRUE(PumpUntil([&] { return !dialog_->isVisible(); }, kLimitMs));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->Road().IsUpgrading());
    EXPECT_FALSE(rig_.Device().Image(1).Matches(big));
}

INSTANTIATE_TEST_SUITE_P(EscOrCloseBox, AdvancedCloseKeyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Esc" : "CloseBox";
                         });

TEST_F(AdvancedUpgradeDlgTest, EscDuringASearchCancelsItAndEndsOnceItHasStopped) {
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    Click(C::Enumerate);
    ASSERT_TRUE(dialog_->Road().IsSearching());
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    // Esc only asks the search to stop. The dialog closes later, once the pumped events report the
    // end of the worker.
    EXPECT_TRUE(dialog_->isVisible());
    ASSERT_TRUE(PumpUntil([&] { return !dialog_->isVisible(); }, kLimitMs));
    EXPECT_FALSE(dialog_->Road().IsSearching());
    // A cancelled search leaves no modules in the list.
    EXPECT_EQ(Rows(C::ModuleList), 0);
}

TEST_F(AdvancedUpgradeDlgTest, APortHeldByAnotherProgramIsNotTakenAndThePreviousOneReopens) {
    PtyPair other;
    ASSERT_TRUE(other.IsOpen());
    // The rack has to run first, because the port list given to Show needs the path of its
    // endpoint.
    ASSERT_NO_FATAL_FAILURE(StartRack());
    ASSERT_NO_FATAL_FAILURE(
        Show("COM1=" + rig_.Endpoint().SlavePath() + ",COM12=" + other.SlavePath()));
    Click(C::SerialPort);
    auto* combo = Get<QComboBox>(C::ComPort);
    // COM12 sits in row 1, so row and port number differ here too.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 0);

    // Taken only after the list was filled, so COM12 is still offered and the failure comes when
    // it is opened.
    PortHolder holder(other.SlavePath());
    ASSERT_TRUE(holder.Holds());
    combo->setCurrentIndex(1);
    EXPECT_EQ(LastStatusLine(), "Serial Port COM12 is occupied by another application");
    // The selection falls back to COM1 along with the link, so the list and the open port agree.
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(dialog_->Session().SerialLink().IsOpen());
    EXPECT_EQ(dialog_->Session().Settings().comPort, 0);
    // COM1 still carries the device.
    ASSERT_NO_FATAL_FAILURE(Search());
}

}  // namespace
}  // namespace quorvane::test
