// The Standard Firmware Upgrade dialog against simulated devices on pseudo-terminals, driven
// through its controls: the start sequence, the serial auto-detection, the automatic pairing,
// the upgrade with its row colours, the buttons in every state, the cancel question, and every
// way of closing the dialog while a worker runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "files/MatchEntry.h"
#include "platform/StringTable.h"
#include "protocol/OwnerTimers.h"
#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/SimSerialRig.h"
#include "support/StandardDialogFixture.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"
#include "ui/CStandardUpgradeDlg.h"
#include "ui/ControlId.h"
#include "ui/MatchRowColours.h"
#include "ui/StopSignalNotifier.h"

namespace quorvane {
namespace {

using test::ClickControl;
using test::ControlEnabled;
using test::PaintedRowColour;
using test::PumpUntil;
using test::ScriptedDialogServices;
using Kind = ScriptedDialogServices::Kind;
using test::Buttons;
using test::kSlowCode;

const char kCancelQuestion[] = "Do you really want to cancel the upgrade?";

class StandardUpgradeDlgTest : public test::StandardDialogFixture {};

TEST_F(StandardUpgradeDlgTest, TheTemplateCarriesItsTextsAndIds) {
    // Built directly and not through Open(), so no worksheet is asked for and the controls are
    // seen in their state before the start sequence.
    dialog_ = std::make_unique<CStandardUpgradeDlg>(services_);
    QDialog* d = dialog_.get();
    EXPECT_EQ(d->windowTitle(), "Standard Firmware Upgrade");
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    const std::vector<std::pair<int, const char*>> buttons = {
        {kExit, "Exit"}, {kUpgrade, "Upgrade"}, {kCancel, "Cancel"}, {kViewLog, "View Log"}};
    for (const auto& [id, text] : buttons) {
        auto* button = FindControl<QPushButton>(d, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), text);
    }
    EXPECT_TRUE(FindControl<QPushButton>(d, kExit)->isDefault());
    QTreeWidget* list = MatchList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "File");
    EXPECT_EQ(list->headerItem()->text(1), "Device");
    auto* status = FindControl<QListWidget>(d, kStatus);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isSortingEnabled());
    auto* bar = FindControl<QProgressBar>(d, kProgress);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    std::vector<std::string> labels;
    for (QLabel* label : d->findChildren<QLabel*>()) {
        labels.push_back(label->text().toStdString());
    }
    for (const char* text : {"Upgrade File/Device List:", "Status Messages:", "Progress..."}) {
        EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
    }
    // Starting: only View Log.
    EXPECT_EQ(ButtonStates(), (Buttons{false, false, false, true}));
}

TEST_F(StandardUpgradeDlgTest, TheWholeRoadUpgradesEveryPairThroughTheControls) {
    // The device must be serving before Open(), which already tries the port during
    // initialisation. ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside a helper
    // only leaves the helper, and the test would go on without a device.
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack()));
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"})));

    // The worksheet choice came first, with its filter and an empty name.
    ASSERT_GE(services_.Calls().size(), 1u);
    const ScriptedDialogServices::Call& choice = services_.Calls().front();
    EXPECT_EQ(choice.kind, Kind::OpenFile);
    // Pairs of description and pattern divided by bars and ended by two of them, the format MFC
    // file dialogs use.
    EXPECT_EQ(choice.filter, "Worksheet Files (*.uws)|*.uws|All Files (*.*)|*.*||");
    EXPECT_EQ(choice.initialName, "");
    EXPECT_EQ(choice.parent, dialog_.get());
    // Load & Test ran inside the initialisation, before the dialog was shown.
    const Lines early = StatusLines();
    ASSERT_GE(early.size(), 4u);
    EXPECT_EQ(Lines(early.begin(), early.begin() + 4),
              (Lines{"> Loading & Testing file io8.ufd", "> File io8.ufd passed",
                     "> Loading & Testing file ai4.ufd", "> File ai4.ufd passed"}));

    ASSERT_TRUE(WaitForState(State::Searched)) << Joined(StatusLines());
    // The flags stand for Exit, Upgrade, Cancel and View Log, in that order. After a search that
    // paired something, all but Cancel can be used.
    EXPECT_EQ(ButtonStates(), (Buttons{true, true, false, true}));
    EXPECT_EQ(RowTexts(),
              (Lines{"io8.ufd | QV-100 (IO8) : 001-001", "ai4.ufd | QV-200 (AI4) : 001-002"}));
    EXPECT_EQ(PaintedRowColour(MatchList(), 0), kRowMatchedColour);
    EXPECT_EQ(PaintedRowColour(MatchList(), 1), kRowMatchedColour);

    // The bar fills up for each module; the job resets it at its end.
    auto* bar = FindControl<QProgressBar>(dialog_.get(), kProgress);
    // Counts each arrival at the maximum. The test for value > 0 keeps out a bar whose range is 0
    // to 0, where value and maximum are equal without progress. Two upgraded modules must give 2.
    int fullBars = 0;
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { fullBars += value > 0 && value == bar->maximum() ? 1 : 0; });
    ClickControl(dialog_.get(), kUpgrade);
    // Checked right after the click: the job has been started and the buttons switched by the time
    // it returns, which leaves no gap for a second click on Upgrade.
    EXPECT_TRUE(dialog_->IsUpgrading());
    EXPECT_EQ(ButtonStates(), (Buttons{false, false, true, false}));
    ASSERT_TRUE(WaitForState(State::Done)) << Joined(StatusLines());

    EXPECT_EQ(ButtonStates(), (Buttons{true, false, false, true}));
    EXPECT_EQ(RowState(0), RowSucceeded);
    EXPECT_EQ(RowState(1), RowSucceeded);
    EXPECT_EQ(PaintedRowColour(MatchList(), 0), kRowSucceededColour);
    EXPECT_EQ(PaintedRowColour(MatchList(), 1), kRowSucceededColour);
    // The simulator's memory is compared with the file contents, since row states and messages
    // only show what the dialog believes.
    EXPECT_TRUE(rig_.Device().Image(0).Matches(io8_));
    EXPECT_TRUE(rig_.Device().Image(1).Matches(ai4_));
    EXPECT_EQ(fullBars, 2);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(HasLine("> Module QV-100 (IO8) : 001-001 upgrade succeeded"));
    EXPECT_TRUE(HasLine("> Module QV-200 (AI4) : 001-002 upgrade succeeded"));
    EXPECT_EQ(services_.CountOf(Kind::Box), 0) << Joined(services_.BoxTexts());

    // View Log opens the dialog's log; Exit ends the dialog with OK.
    ClickControl(dialog_.get(), kViewLog);
    const auto opened = services_.CallsOf(Kind::Desktop);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text, dir_.PathOf(kUpgradeLogName));
    ClickControl(dialog_.get(), kExit);
    EXPECT_TRUE(finished_);
    EXPECT_EQ(finishResult_, QDialog::Accepted);
    dialog_.reset();

    // The log holds the logged lines, each ended by CR LF, in the order shown.
    const std::string log = dir_.ReadFile(kUpgradeLogName);
    // rfind with position 0 matches only at the very start, so this checks that the log begins
    // with this line.
    EXPECT_EQ(log.rfind("> Loading & Testing file io8.ufd\r\n", 0), 0u) << log;
    const size_t first = log.find("> Module QV-100 (IO8) : 001-001 upgrade succeeded\r\n");
    const size_t second = log.find("> Module QV-200 (AI4) : 001-002 upgrade succeeded\r\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
}

// The script refuses one header only, so the refusal hits the first module and the second goes
// through: a failed module does not end the job for the one after it.
TEST_F(StandardUpgradeDlgTest, AFailedModuleEndsRedBesideASucceededOne) {
    // The first Upgrade Header is refused with a non-recoverable status.
    ASSERT_NO_FATAL_FAILURE(
        ServeOnCom1(test::StandardRack("[script header]\nstatus=0x40\ntimes=1\n")));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    ASSERT_TRUE(WaitForState(State::Done)) << Joined(StatusLines());
    EXPECT_EQ(RowState(0), RowFailed);
    EXPECT_EQ(RowState(1), RowSucceeded);
    EXPECT_EQ(PaintedRowColour(MatchList(), 0), kRowFailedColour);
    EXPECT_EQ(PaintedRowColour(MatchList(), 1), kRowSucceededColour);
    EXPECT_EQ(dialog_->Road().JobResult(), 1);
    // Upgraded once per opening, whatever the result.
    EXPECT_EQ(ButtonStates(), (Buttons{true, false, false, true}));
}

TEST_F(StandardUpgradeDlgTest, CancellingTheWorksheetChoiceEndsTheDialogUnseen) {
    // The empty path plays the part of a cancelled file choice. Open() returns false because
    // initialisation ended the dialog before it was ever visible.
    EXPECT_FALSE(Open(""));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Road().GetState(), State::Ended);
    EXPECT_EQ(services_.CountOf(Kind::OpenFile), 1);
    EXPECT_TRUE(StatusLines().empty());
    // exec() does not show it either.
    services_.Clear();
    CStandardUpgradeDlg again(services_);
    // exec() would block in its event loop if the dialog were shown; it returns here with nobody
    // there to close it. The count starts again after Clear(), so the 1 is this dialog's own
    // question.
    EXPECT_EQ(again.exec(), QDialog::Accepted);
    EXPECT_EQ(services_.CountOf(Kind::OpenFile), 1);
}

TEST_F(StandardUpgradeDlgTest, AWorksheetThatCannotBeReadEndsTheDialogAfterItsBox) {
    EXPECT_FALSE(Open(dir_.PathOf("missing.uws")));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(services_.CountOf(Kind::Box), 1);
}

TEST_F(StandardUpgradeDlgTest, AFailingFileEndsTheDialogAfterItsBox) {
    // A copy, so io8_ itself stays intact. XOR with 0xFF flips all eight bits of one byte, which
    // changes it whatever it was, while the size stays the same.
    std::vector<uint8_t> corrupt = io8_;
    corrupt[70] ^= 0xFF;
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", corrupt));
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack()));
    // The intact file comes first, so its passed line below shows that testing went file by file
    // and ended the dialog only at the corrupt one.
    EXPECT_FALSE(Open(Worksheet("COM1", {"ai4.ufd", "io8.ufd"})));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(services_.CountOf(Kind::Box), 1);
    EXPECT_TRUE(HasLine("> File ai4.ufd passed"));
    // No search ran.
    EXPECT_FALSE(dialog_->Session().Search().IsRunning());
    // IsRunning() alone would also be false after a finished search. This text appears when a
    // search runs, as the Esc test below relies on, so its absence shows that none began.
    EXPECT_FALSE(HasLine(LoadString(5143)));
}

TEST_F(StandardUpgradeDlgTest, TheAutoDetectionKeepsThePortThatAnswers) {
    // COM1 and COM2 are terminals nobody answers on; the device is on COM3; the worksheet
    // names COM2.
    test::PtyPair silent1;
    test::PtyPair silent2;
    ASSERT_TRUE(silent1.IsOpen() && silent2.IsOpen());
    ASSERT_NO_FATAL_FAILURE(rig_.StartDevice(test::StandardRack()));
    ports_ = std::make_unique<test::ScopedPortsEnv>("COM1=" + silent1.SlavePath() +
                                                    ",COM2=" + silent2.SlavePath() +
                                                    ",COM3=" + rig_.Endpoint().SlavePath());
    ASSERT_TRUE(Open(Worksheet("COM2", {"io8.ufd", "ai4.ufd"})));
    // The setting counts ports from zero: the worksheet's COM2 would be 1, and 2 is COM3, the one
    // that answered.
    EXPECT_EQ(dialog_->Session().Settings().comPort, 2);
    EXPECT_FALSE(HasLine("> No device found on serial port"));
    ASSERT_TRUE(WaitForState(State::Searched)) << Joined(StatusLines());
    EXPECT_EQ(dialog_->Session().Modules().count, 2);
    EXPECT_TRUE(ControlEnabled(dialog_.get(), kUpgrade));
}

TEST_F(StandardUpgradeDlgTest, NoAnsweringPortLeavesOnlyExit) {
    test::PtyPair silent;
    ASSERT_TRUE(silent.IsOpen());
    ports_ = std::make_unique<test::ScopedPortsEnv>("COM1=" + silent.SlavePath());
    // Open() succeeds without a device: the dialog stays up to show its message, and the detection
    // has already finished when it returns, so the state can be read at once.
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd"})));
    EXPECT_EQ(dialog_->Road().GetState(), State::NoDevice);
    const Lines lines = StatusLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> No device found on serial port"), 1)
        << Joined(lines);
    EXPECT_FALSE(HasLine(LoadString(5143)));
    EXPECT_EQ(ButtonStates(), (Buttons{true, false, false, true}));
    // The serial link is open again on the worksheet's port; no box.
    EXPECT_TRUE(dialog_->Session().SerialLink().IsOpen());
    EXPECT_EQ(services_.CountOf(Kind::Box), 0) << Joined(services_.BoxTexts());
}

TEST_F(StandardUpgradeDlgTest, CancelAnsweredNoGoesOnAndYesEndsTheUpgrade) {
    WriteFiles(40, 40);
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    // Waiting for traffic makes sure that Cancel meets a job at work and not one that is still
    // starting.
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > 20; }, kLimitMs));

    // No: the job waits while the question is open and goes on afterwards.
    bool pausedDuringQuestion = false;
    // Runs on the GUI thread inside the Cancel click. It keeps pumping for 300 ms, so the worker's
    // calls are still served and a quiet device means a paused job, not one stuck waiting for a
    // blocked GUI thread.
    services_.onBox = [&](const ScriptedDialogServices::Call& box) -> std::optional<BoxResult> {
        const size_t before = rig_.Device().ReceivedCount();
        test::PumpFor(300);
        // Two more frames are allowed, for what was already under way when the question opened:
        // with 25 received before, up to 27 still counts as paused.
        pausedDuringQuestion = rig_.Device().ReceivedCount() <= before + 2;
        EXPECT_EQ(box.text, kCancelQuestion);
        EXPECT_EQ(box.style.buttons, BoxButtons::YesNo);
        return BoxResult::No;
    };
    ClickControl(dialog_.get(), kCancel);
    EXPECT_EQ(services_.CountOf(Kind::Box), 1);
    EXPECT_TRUE(pausedDuringQuestion);
    EXPECT_TRUE(dialog_->IsUpgrading());
    const size_t afterNo = rig_.Device().ReceivedCount();
    // More than five frames goes beyond the two tolerated during the pause: from 27, the wait ends
    // at 33. That shows the job really going on.
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > afterNo + 5; }, kLimitMs));

    // Yes: the job is cancelled and ends with its last message.
    services_.onBox = [](const ScriptedDialogServices::Call&) { return BoxResult::Yes; };
    ClickControl(dialog_.get(), kCancel);
    ASSERT_TRUE(WaitForState(State::Done)) << Joined(StatusLines());
    EXPECT_EQ(services_.CountOf(Kind::Box), 2);
    EXPECT_NE(RowState(1), RowSucceeded);
    EXPECT_EQ(ButtonStates(), (Buttons{true, false, false, true}));
    // The Cancel button ends the job but leaves the dialog open, unlike Esc and the close box,
    // which also end the dialog.
    EXPECT_FALSE(dialog_->isHidden());
}

// Esc and the close box end a firmware write only after the Cancel button's question.
class StandardCloseKeyTest : public test::StandardDialogFixture,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(StandardCloseKeyTest, DuringAnUpgradeAsksFirstAndEndsOnlyOnYes) {
    const bool byEsc = GetParam();
    WriteFiles(40, 40);
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > 20; }, kLimitMs));
    auto closeNow = [&] {
        if (byEsc) {
            QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        } else {
            dialog_->close();
        }
    };
    const int boxes = services_.CountOf(Kind::Box);

    // No: the job goes on and the dialog stays.
    std::string asked;
    // The text is copied out and compared after closeNow(), so a question that never came leaves
    // it empty and fails too.
    services_.onBox = [&](const ScriptedDialogServices::Call& box) -> std::optional<BoxResult> {
        asked = box.text;
        return BoxResult::No;
    };
    closeNow();
    EXPECT_EQ(asked, kCancelQuestion);
    EXPECT_EQ(services_.CountOf(Kind::Box), boxes + 1);
    EXPECT_TRUE(dialog_->IsUpgrading());
    const size_t afterNo = rig_.Device().ReceivedCount();
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > afterNo + 5; }, kLimitMs));
    EXPECT_FALSE(finished_);
    EXPECT_TRUE(dialog_->isVisible());

    // Yes: as the close always did, cancelled, then gone with OK once the job has ended.
    services_.onBox = [](const ScriptedDialogServices::Call&) { return BoxResult::Yes; };
    closeNow();
    EXPECT_EQ(services_.CountOf(Kind::Box), boxes + 2);
    // closeNow() can return while the job is still winding down; the dialog finishes only after
    // it, so the test has to pump until then.
    ASSERT_TRUE(PumpUntil([&] { return finished_; }, kLimitMs)) << Joined(StatusLines());
    // OK, and not the Cancel result that Esc gives outside an upgrade.
    EXPECT_EQ(finishResult_, QDialog::Accepted);
    EXPECT_FALSE(dialog_->IsUpgrading());
    EXPECT_FALSE(dialog_->Road().Job().IsRunning());
    EXPECT_EQ(dialog_->Road().GetState(), State::Done);
    // The second module's image must not be complete: the write was cut short and not quietly
    // carried through after the answer.
    EXPECT_FALSE(rig_.Device().Image(1).Matches(ai4_));
    EXPECT_FALSE(dialog_->OwnerWindow().IsTimerActive(TIMER_CLOSE_WAIT));
}

// SIGTERM and SIGHUP close the dialog as its close box does: the job is cancelled and waited
// for, and the dialog ends with it.
class StandardStopSignalTest : public test::StandardDialogFixture,
                               public ::testing::WithParamInterface<int> {};

TEST_P(StandardStopSignalTest, AStopSignalDuringAnUpgradeCancelsItAndEndsWithItsJob) {
    // Must exist before raise(): without a handler, the default action of SIGTERM and SIGHUP ends
    // the whole test process.
    StopSignalNotifier stop;
    WriteFiles(40, 40);
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > 20; }, kLimitMs));
    const int boxes = services_.CountOf(Kind::Box);

    ASSERT_EQ(raise(GetParam()), 0);
    ASSERT_TRUE(PumpUntil([&] { return finished_; }, kLimitMs)) << Joined(StatusLines());
    EXPECT_TRUE(stop.StopRequested());
    EXPECT_EQ(finishResult_, QDialog::Accepted);
    // A signal asks nothing: the count is unchanged, where Esc would have brought up the cancel
    // question.
    EXPECT_EQ(services_.CountOf(Kind::Box), boxes);
    EXPECT_FALSE(dialog_->Road().Job().IsRunning());
    EXPECT_EQ(dialog_->Road().GetState(), State::Done);
    EXPECT_FALSE(rig_.Device().Image(1).Matches(ai4_));
}

INSTANTIATE_TEST_SUITE_P(Signals, StandardStopSignalTest, ::testing::Values(SIGTERM, SIGHUP));

INSTANTIATE_TEST_SUITE_P(EscOrCloseBox, StandardCloseKeyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Esc" : "CloseBox";
                         });

TEST_F(StandardUpgradeDlgTest, EscDuringASearchCancelsItAndEndsOnceItHasEnded) {
    // Every module's information comes late: the search takes seconds.
    ASSERT_NO_FATAL_FAILURE(
        ServeOnCom1(test::StandardRack("[script device_info]\ndelay_ms=400\ntimes=0\n")));
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"})));
    ASSERT_EQ(dialog_->Road().GetState(), State::Searching);
    // The text shows that the search has really begun, so Esc interrupts work in progress. The
    // state alone was already Searching when Open() returned.
    ASSERT_TRUE(PumpUntil([&] { return HasLine(LoadString(5143)); }, kLimitMs));
    EXPECT_EQ(ButtonStates(), (Buttons{false, false, false, true}));

    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    // Not before the search has ended.
    EXPECT_TRUE(dialog_->Session().Search().IsRunning());
    EXPECT_FALSE(finished_);
    ASSERT_TRUE(PumpUntil([&] { return finished_; }, kLimitMs)) << Joined(StatusLines());
    EXPECT_EQ(finishResult_, QDialog::Rejected);
    EXPECT_FALSE(dialog_->Session().Search().IsRunning());
    // The search ended early: the second module was never asked for.
    EXPECT_LT(dialog_->Session().Modules().count, 2);
    // A cancelled search still ends in the Searched state, so the state alone does not mean that
    // an upgrade can start; the Upgrade button stays disabled.
    EXPECT_EQ(dialog_->Road().GetState(), State::Searched);
    EXPECT_FALSE(ControlEnabled(dialog_.get(), kUpgrade));
}

TEST_F(StandardUpgradeDlgTest, EscOutsideAWorkerEndsTheDialogWithCancel) {
    test::PtyPair silent;
    ports_ = std::make_unique<test::ScopedPortsEnv>("COM1=" + silent.SlavePath());
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd"})));
    ASSERT_EQ(dialog_->Road().GetState(), State::NoDevice);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    // No pumping first: with no worker to wait for, the key press itself ends the dialog.
    EXPECT_TRUE(finished_);
    EXPECT_EQ(finishResult_, QDialog::Rejected);
}

TEST_F(StandardUpgradeDlgTest, DestroyingTheDialogDuringAnUpgradeStopsTheJobFirst) {
    WriteFiles(40, 40);
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > 20; }, kLimitMs));
    // Without pumping: the job is waiting for this thread or soon will be; the destructor
    // refuses its calls and joins it, and the sanitizers see nothing touched afterwards.
    dialog_.reset();
    // Taken after the destructor has joined the job. One more frame is allowed, for one that was
    // sent but not yet counted by the simulator.
    const size_t after = rig_.Device().ReceivedCount();
    test::PumpFor(200);
    EXPECT_LE(rig_.Device().ReceivedCount(), after + 1);
}

TEST_F(StandardUpgradeDlgTest, DestroyingTheDialogDuringASearchStopsTheSearchFirst) {
    ASSERT_NO_FATAL_FAILURE(
        ServeOnCom1(test::StandardRack("[script device_info]\ndelay_ms=400\ntimes=0\n")));
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"})));
    ASSERT_TRUE(PumpUntil([&] { return rig_.Device().ReceivedCount() > 0; }, kLimitMs));
    dialog_.reset();
    const size_t after = rig_.Device().ReceivedCount();
    // 500 ms is longer than the 400 ms by which the device delays its answers, so a search that
    // had survived would have received one and sent its next request in this time.
    test::PumpFor(500);
    EXPECT_LE(rig_.Device().ReceivedCount(), after + 1);
}

// Modules already at the files' firmware version, V12.
std::string CurrentRack() {
    std::string rack = test::StandardRack();
    // The replacement is as long as the seven characters it overwrites and does not contain the
    // searched text, so each round removes one occurrence and the loop ends when none is left.
    for (size_t at = rack.find("V11R000"); at != std::string::npos; at = rack.find("V11R000")) {
        rack.replace(at, 7, "V12R000");
    }
    return rack;
}

TEST_F(StandardUpgradeDlgTest, WithoutTheVersionCheckFilesThatAreNotNewerArePairedUnasked) {
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(CurrentRack()));
    // The 0 turns the version check off; the next test passes 1 to turn it on with the same rack
    // and files.
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"}), 0));
    ASSERT_TRUE(WaitForState(State::Searched)) << Joined(StatusLines());
    EXPECT_EQ(services_.CountOf(Kind::Box), 0) << Joined(services_.BoxTexts());
    EXPECT_EQ(RowTexts().size(), 2u);
    EXPECT_TRUE(ControlEnabled(dialog_.get(), kUpgrade));
}

TEST_F(StandardUpgradeDlgTest, WithTheVersionCheckAFileThatIsNotNewerIsPairedOnlyWhenAgreed) {
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(CurrentRack()));
    services_.onBox = [](const ScriptedDialogServices::Call&) { return BoxResult::No; };
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"}), 1));
    ASSERT_TRUE(WaitForState(State::Searched)) << Joined(StatusLines());
    EXPECT_GE(services_.CountOf(Kind::Box), 1);
    // Declining leaves the list without pairs, and without pairs Upgrade stays disabled although
    // the search itself has ended normally.
    EXPECT_TRUE(RowTexts().empty());
    EXPECT_EQ(ButtonStates(), (Buttons{true, false, false, true}));
}

TEST_F(StandardUpgradeDlgTest, TheBusyRowBlinksWithEveryBlinkTimer) {
    WriteFiles(60, 2);
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ClickControl(dialog_.get(), kUpgrade);
    // RowBusy is a bit in the row's state, so it is masked out and not compared like the end
    // states in the other tests.
    ASSERT_TRUE(PumpUntil([&] { return (RowState(0) & RowBusy) != 0; }, kLimitMs));
    // The job runs the blink timer on the dialog.
    EXPECT_TRUE(dialog_->OwnerWindow().IsTimerActive(TIMER_BLINK));

    const QColor first = PaintedRowColour(MatchList(), 0);
    // Which of the two busy colours shows depends on how many ticks have passed, so either is
    // right at this point.
    EXPECT_TRUE(first == kRowBusyColours[0] || first == kRowBusyColours[1])
        << first.name().toStdString();
    // The other row stays green meanwhile.
    EXPECT_EQ(PaintedRowColour(MatchList(), 1), kRowMatchedColour);
    for (int tick = 0; tick < 3; ++tick) {
        const QColor before = PaintedRowColour(MatchList(), 0);
        // Calling the handler directly gives a tick at a known moment; the painted colour can then
        // be compared just before and after.
        dialog_->OnTimer(TIMER_BLINK);
        const QColor after = PaintedRowColour(MatchList(), 0);
        // Asked before the colours are compared, because a finished row no longer blinks.
        if ((RowState(0) & RowBusy) == 0) {
            break;  // the module finished in between
        }
        EXPECT_NE(before, after) << "tick " << tick;
        EXPECT_TRUE(after == kRowBusyColours[0] || after == kRowBusyColours[1]);
    }
    // And the timer alone makes it change within a second or two.
    const int phase = dialog_->BlinkPhase();
    EXPECT_TRUE(PumpUntil([&] { return dialog_->BlinkPhase() != phase; }, 2000));
    dialog_->close();
    ASSERT_TRUE(PumpUntil([&] { return finished_; }, kLimitMs));
}

}  // namespace
}  // namespace quorvane
