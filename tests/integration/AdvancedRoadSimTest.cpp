#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/CMessageLoop.h"
#include "platform/ForwardingEvents.h"
#include "platform/LoopWindow.h"
#include "platform/WindowHandler.h"
#include "session/CAdvancedRoad.h"
#include "session/CUpgradeSession.h"
#include "support/BoxAnswers.h"
#include "support/PortHolder.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"

namespace quorvane::test {
namespace {

using C = AdvancedControl;
using Lines = std::vector<std::string>;

constexpr int kRunLimitMs = 60000;

// A rack of three modules on a serial line: two that take the default test file (their
// firmware is older), one that takes none.
const char* const kRack =
    "[device]\nname=Rack\nkind=2\naddress_length=2\nprotocol=0x20\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-2\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-3\nmodel=QV-300\nhardware=DO2\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n";

// The owner of the road's workers: their events go to the road on the loop's thread, boxes
// are answered from a script and recorded, the master choice takes the first device.
class RoadOwner : public WindowHandler, public ForwardingEvents {
public:
    BoxResult OnMessageBox(const std::string& text, const std::string&, BoxStyle style) override {
        boxes.push_back(text);
        return TakeBoxAnswer(answers, style.buttons);
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>&) override { return {true, 0}; }
    void OnTimer(int id) override { timers.push_back(id); }

    std::deque<BoxResult> answers;
    Lines boxes;
    std::vector<int> timers;
};

// A session and its advanced road on a message loop, a simulated rack and two upgrade files:
// io8.ufd fits the rack's first two modules, other.ufd none. Open() lists the ports, makes the
// road, switches it to the serial link on COM1, adds both files and tests them.
class AdvancedRoadSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_NO_FATAL_FAILURE(rig_.StartDevice(kRack));
        file_ = UfdBuilder().Bytes();
        ASSERT_TRUE(dir_.WriteFile("io8.ufd", file_));
        ASSERT_TRUE(dir_.WriteFile("other.ufd", UfdBuilder().Model("QV-999").Bytes()));
        ASSERT_TRUE(dir_.WriteFile("Vantorillog.txt", ""));
    }
    void TearDown() override {
        // A worker may still wait for the loop; the road and the session join theirs.
        owner_.ForwardTo(nullptr);
        loop_.Quit();
        road_.reset();
        session_.reset();
    }

    std::string SimPort() { return rig_.Endpoint().SlavePath(); }
    void Open(const std::string& ports) {
        ports_ = std::make_unique<ScopedPortsEnv>(ports);
        session_ = std::make_unique<CUpgradeSession>(DialogStyle::Advanced, view_);
        road_ = std::make_unique<CAdvancedRoad>(*session_, view_, window_);
        owner_.ForwardTo(road_.get());
        road_->Initialise(dir_.Path());
        road_->SelectLink(true);
        ASSERT_TRUE(session_->SerialLink().IsOpen());
        ASSERT_EQ(road_->AddFiles({dir_.PathOf("io8.ufd"), dir_.PathOf("other.ufd")}), 2);
        road_->LoadAndTest();
        ASSERT_EQ(session_->Files()[0].state, FilePassed);
    }
    void Open() { Open("COM1=" + SimPort()); }

    bool RunUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, kRunLimitMs); }
    void Search() {
        ASSERT_TRUE(road_->StartSearch("0.0.0.0"));
        ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
        session_->JoinSearch();
        ASSERT_EQ(road_->ModuleRowCount(), 3);
    }
    void Upgrade() {
        ASSERT_TRUE(road_->StartUpgrade());
        ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
        road_->JoinJob();
    }
    // The ids of the enabled controls among controls.
    std::vector<int> EnabledOf(const std::vector<C>& controls) const {
        std::vector<int> out;
        for (C control : controls) {
            if (road_->IsEnabled(control)) {
                out.push_back(ControlId(control));
            }
        }
        return out;
    }
    // The controls that the match list's filling decides.
    std::vector<int> PairControls() const {
        return EnabledOf({C::DeleteFile, C::Match, C::AutoMatch, C::MatchFullPath, C::DeleteMatch,
                          C::DeleteAllMatches, C::Upgrade});
    }
    // Leaving the file list with row selected, and the module list with rows selected.
    void MarkFile(int row) {
        road_->FileListFocus(true, row);
        road_->FileListFocus(false, row);
    }
    void MarkModules(const std::vector<int>& rows) {
        road_->ModuleListFocus(true, rows);
        road_->ModuleListFocus(false, rows);
    }

    TempDir dir_{"quorvane-advanced"};
    SimSerialRig rig_;
    std::unique_ptr<ScopedPortsEnv> ports_;
    std::vector<uint8_t> file_;
    RecordingView view_;
    CMessageLoop loop_;
    RoadOwner owner_;
    LoopWindow window_{loop_, owner_};
    std::unique_ptr<CUpgradeSession> session_;
    std::unique_ptr<CAdvancedRoad> road_;
};

using Ids = std::vector<int>;

TEST_F(AdvancedRoadSimTest, ASearchDisablesWhatWouldPairOrUpgradeAndGivesItBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));
    ASSERT_EQ(road_->AutoMatch(), 2);
    EXPECT_EQ(PairControls(), (Ids{1040, 1008, 1026, 1013}));
    // A free module clicked after other.ufd was left: "Match" is enabled.
    MarkFile(1);
    road_->ModuleListClicked({2});
    ASSERT_TRUE(road_->IsEnabled(C::Match));

    ASSERT_TRUE(road_->StartSearch("0.0.0.0"));
    // The pairs went first; nothing pairs or upgrades over the table the search rebuilds.
    EXPECT_EQ(session_->Matches().count, 0);
    EXPECT_EQ(session_->Files()[0].state, FilePassed);
    EXPECT_EQ(road_->ModuleRowCount(), 0);
    EXPECT_EQ(PairControls(), (Ids{1001}));
    EXPECT_EQ(EnabledOf({C::Exit, C::Enumerate, C::LoadWorksheet, C::Ethernet, C::SerialPort,
                         C::AutoDetect, C::ComPort}),
              Ids{});
    road_->LoadAndTest();
    EXPECT_FALSE(road_->IsEnabled(C::AutoMatch));
    EXPECT_FALSE(road_->Match());
    road_->FileListClicked(0);
    EXPECT_FALSE(road_->IsEnabled(C::Match));

    ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
    EXPECT_EQ(road_->ModuleRowCount(), 3);
    // "Match" has its state from before the search; "Upgrade" too, which the removal cleared.
    EXPECT_EQ(PairControls(), (Ids{1001, 1006, 1007}));
    EXPECT_EQ(EnabledOf({C::Exit, C::Enumerate, C::LoadWorksheet, C::Ethernet, C::SerialPort,
                         C::AutoDetect, C::ComPort}),
              (Ids{1, 1003, 1025, 1033, 1034, 1041, 1042}));
}

TEST_F(AdvancedRoadSimTest, ManualPairingWithoutMatchingFileAndRemovingThePairs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Search());
    // A module click before any file was left changes nothing.
    road_->ModuleListClicked({0, 1});
    EXPECT_FALSE(road_->IsEnabled(C::Match));
    MarkFile(0);
    road_->ModuleListFocus(true, {});
    road_->ModuleListClicked({0, 1});
    EXPECT_TRUE(road_->IsEnabled(C::Match));
    road_->ModuleListFocus(false, {0, 1});
    ASSERT_TRUE(road_->Match());
    ASSERT_EQ(session_->Matches().count, 2);
    EXPECT_EQ(session_->Matches()[1].moduleIndex, 1);
    EXPECT_EQ(PairControls(), (Ids{1007, 1040, 1008, 1026, 1013}));
    // A paired module clicked after a file was left does not enable "Match".
    MarkFile(1);
    road_->ModuleListClicked({0});
    EXPECT_FALSE(road_->IsEnabled(C::Match));

    // One of the file's two entries goes: the file stays paired.
    ASSERT_TRUE(road_->DeleteMatches({0}));
    EXPECT_EQ(session_->Files()[0].state, FileMatched);
    EXPECT_EQ(session_->Modules()[0].matchState, 0);
    EXPECT_EQ(PairControls(), (Ids{1007, 1040, 1008, 1026, 1013}));
    ASSERT_TRUE(road_->DeleteMatches({0}));
    EXPECT_EQ(session_->Files()[0].state, FilePassed);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));

    // Auto Match, then Delete All.
    ASSERT_EQ(road_->AutoMatch(), 2);
    EXPECT_EQ(PairControls(), (Ids{1040, 1008, 1026, 1013}));
    ASSERT_TRUE(road_->DeleteAllMatches());
    EXPECT_EQ(session_->Matches().count, 0);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));
    EXPECT_FALSE(road_->DeleteAllMatches());
}

TEST_F(AdvancedRoadSimTest, WithMatchingFileAClickMarksTheOtherSide) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Search());
    road_->SetMatchingFile(true);
    // A module click marks the files it can take; "Match" pairs the module with the first.
    road_->ModuleListFocus(true, {1});
    road_->ModuleListClicked({1});
    EXPECT_TRUE(road_->IsEnabled(C::Match));
    EXPECT_TRUE(session_->Files()[0].selected);
    EXPECT_FALSE(session_->Files()[1].selected);
    road_->ModuleListFocus(false, {1});
    ASSERT_TRUE(road_->Match());
    ASSERT_EQ(session_->Matches().count, 1);
    EXPECT_EQ(session_->Matches()[0].moduleIndex, 1);

    // A click on a file that fits nothing disables "Match"; on io8.ufd its free module is
    // marked, and the module list gaining the focus keeps that mark.
    road_->FileListClicked(1);
    EXPECT_FALSE(road_->IsEnabled(C::Match));
    road_->FileListClicked(0);
    EXPECT_TRUE(road_->IsEnabled(C::Match));
    EXPECT_NE(session_->Modules()[0].matchState & ModuleSelectedMark, 0);
    EXPECT_EQ(session_->Modules()[2].matchState & ModuleSelectedMark, 0);
    road_->ModuleListFocus(true, {});
    EXPECT_NE(session_->Modules()[0].matchState & ModuleSelectedMark, 0);
    road_->FileListFocus(false, 0);
    ASSERT_TRUE(road_->Match());
    EXPECT_EQ(session_->Matches().count, 2);
    EXPECT_EQ(session_->Files()[0].matchUses, 2);
    // A click on a paired module offers nothing.
    road_->ModuleListClicked({0});
    EXPECT_FALSE(road_->IsEnabled(C::Match));
}

TEST_F(AdvancedRoadSimTest, AnUpgradeSavesAndRestoresTheControlsAndLeavesUpgradeDisabled) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(road_->AutoMatch(), 2);
    std::vector<C> list = CAdvancedRoad::UpgradeList();
    const std::vector<int> before = EnabledOf(list);

    ASSERT_TRUE(road_->StartUpgrade());
    EXPECT_EQ(EnabledOf(list), Ids{});
    EXPECT_TRUE(road_->IsEnabled(C::CancelUpgrade));
    EXPECT_FALSE(road_->DeleteAllMatches());
    EXPECT_FALSE(road_->LoadWorksheet(dir_.PathOf("none.uws")));
    // Cancel answered No: the run goes on.
    view_.QueueBoxAnswer(BoxResult::No);
    road_->CancelQuestion();
    EXPECT_EQ(view_.Boxes().back(), "Do you really want to cancel the upgrade?");
    ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
    road_->JoinJob();

    EXPECT_EQ(road_->JobResult(), CUpgradeJob::kResultUpgraded);
    EXPECT_TRUE(rig_.Device().Image(0).Matches(file_));
    EXPECT_TRUE(rig_.Device().Image(1).Matches(file_));
    std::vector<int> expected = before;
    std::erase(expected, ControlId(C::Upgrade));
    EXPECT_EQ(EnabledOf(list), expected);
    EXPECT_FALSE(road_->IsEnabled(C::CancelUpgrade));
    ASSERT_EQ(session_->Matches().count, 2);
    EXPECT_EQ(session_->Matches()[0].state, RowSucceeded);

    // Pairing again (Load & Test enables Auto Match) enables "Upgrade" again.
    road_->LoadAndTest();
    EXPECT_EQ(road_->AutoMatch(), 0);
    EXPECT_TRUE(road_->IsEnabled(C::Upgrade));
}

TEST_F(AdvancedRoadSimTest, CancelAnsweredYesEndsTheUpgradeEarly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    road_->CancelQuestion();
    EXPECT_TRUE(view_.Boxes().empty());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(road_->AutoMatch(), 2);
    ASSERT_TRUE(road_->StartUpgrade());
    view_.QueueBoxAnswer(BoxResult::Yes);
    road_->CancelQuestion();
    EXPECT_EQ(view_.Boxes(), Lines{"Do you really want to cancel the upgrade?"});
    ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
    road_->JoinJob();
    EXPECT_NE(road_->JobResult(), CUpgradeJob::kResultUpgraded);
    EXPECT_FALSE(rig_.Device().Image(1).Matches(file_));
    EXPECT_FALSE(road_->IsEnabled(C::CancelUpgrade));
    EXPECT_TRUE(road_->IsEnabled(C::Exit));
}

TEST_F(AdvancedRoadSimTest, TheCloseBoxCancelsARunningWorkerWithoutAQuestion) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(road_->Close());
    ASSERT_TRUE(road_->StartSearch("0.0.0.0"));
    EXPECT_TRUE(road_->Close());
    EXPECT_FALSE(road_->MayEnd());
    ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
    session_->JoinSearch();
    EXPECT_EQ(road_->ModuleRowCount(), 0);

    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(road_->AutoMatch(), 2);
    ASSERT_TRUE(road_->StartUpgrade());
    EXPECT_TRUE(road_->Close());
    ASSERT_TRUE(RunUntil([&] { return road_->MayEnd(); }));
    road_->JoinJob();
    EXPECT_TRUE(view_.Boxes().empty());
    EXPECT_TRUE(owner_.boxes.empty());
    EXPECT_NE(road_->JobResult(), CUpgradeJob::kResultUpgraded);
}

TEST_F(AdvancedRoadSimTest, SwitchingTheLinkForgetsItsModulesAndPairs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(road_->AutoMatch(), 2);

    // A worksheet on the same link keeps the modules; its load removes the pairs.
    ASSERT_TRUE(dir_.WriteFile("serial.uws", "Port Setting=COM1\nData File=io8.ufd\n"));
    ASSERT_TRUE(road_->LoadWorksheet(dir_.PathOf("serial.uws")));
    EXPECT_EQ(session_->Matches().count, 0);
    EXPECT_EQ(road_->ModuleRowCount(), 3);
    EXPECT_EQ(PairControls(), (Ids{1001, 1007}));
    road_->LoadAndTest();
    ASSERT_EQ(road_->AutoMatch(), 2);

    // The radio buttons.
    road_->SelectLink(false);
    EXPECT_EQ(session_->Matches().count, 0);
    EXPECT_EQ(session_->Modules().count, 0);
    EXPECT_EQ(road_->ModuleRowCount(), 0);
    EXPECT_EQ(session_->Files()[0].state, FilePassed);
    EXPECT_EQ(PairControls(), (Ids{1001}));
    EXPECT_TRUE(road_->IsEnabled(C::Enumerate));

    // A worksheet that changes the link.
    road_->SelectLink(true);
    ASSERT_NO_FATAL_FAILURE(Search());
    road_->LoadAndTest();
    ASSERT_EQ(road_->AutoMatch(), 2);
    ASSERT_TRUE(dir_.WriteFile("net.uws", "Data File=io8.ufd\n"));
    ASSERT_TRUE(road_->LoadWorksheet(dir_.PathOf("net.uws")));
    EXPECT_FALSE(road_->UseSerial());
    EXPECT_EQ(session_->Modules().count, 0);
    EXPECT_EQ(road_->ModuleRowCount(), 0);
    EXPECT_EQ(session_->Matches().count, 0);
    EXPECT_TRUE(session_->UdpLink().IsOpen());
    EXPECT_FALSE(session_->SerialLink().IsOpen());
}

TEST_F(AdvancedRoadSimTest, AutoDetectKeepsThePortThatAnswers) {
    PtyPair silent;
    ASSERT_TRUE(silent.IsOpen());
    ASSERT_NO_FATAL_FAILURE(Open("COM1=" + silent.SlavePath() + ",COM2=" + SimPort()));
    ASSERT_EQ(road_->ListedPorts().size(), 2u);
    EXPECT_EQ(road_->ListedPorts()[1].path, SimPort());
    EXPECT_EQ(road_->SelectedPortEntry(), 0);

    road_->SetAutoDetect(true);
    EXPECT_TRUE(road_->AutoDetectChecked());
    EXPECT_EQ(session_->Settings().comPort, 1);
    EXPECT_EQ(road_->SelectedPortEntry(), 1);
    EXPECT_TRUE(session_->SerialLink().IsOpen());
    EXPECT_EQ(EnabledOf({C::Ethernet, C::SerialPort, C::ComPort}), (Ids{1033, 1034, 1042}));
    ASSERT_NO_FATAL_FAILURE(Search());

    // Unchecking detects nothing.
    view_.Clear();
    road_->SetAutoDetect(false);
    EXPECT_FALSE(road_->AutoDetectChecked());
    EXPECT_TRUE(view_.Lines().empty());
}

TEST_F(AdvancedRoadSimTest, AutoDetectWithoutADeviceOpensThePreviousPortAgain) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    ASSERT_NO_FATAL_FAILURE(Open("COM1=" + first.SlavePath() + ",COM2=" + second.SlavePath()));
    road_->ChoosePort(1);
    ASSERT_EQ(session_->Settings().comPort, 1);
    view_.Clear();
    road_->SetAutoDetect(true);
    EXPECT_EQ(view_.Lines(), Lines{"> No device found on serial port"});
    EXPECT_EQ(session_->Settings().comPort, 1);
    EXPECT_EQ(road_->SelectedPortEntry(), 1);
    EXPECT_TRUE(session_->SerialLink().IsOpen());
    EXPECT_TRUE(view_.Boxes().empty());
}

TEST_F(AdvancedRoadSimTest, ChoosingAPortHeldByAnotherProgramKeepsThePreviousOne) {
    PtyPair other;
    ASSERT_TRUE(other.IsOpen());
    ASSERT_NO_FATAL_FAILURE(Open("COM1=" + SimPort() + ",COM12=" + other.SlavePath()));
    ASSERT_EQ(road_->ListedPorts().size(), 2u);
    EXPECT_EQ(road_->ListedPorts()[1].name, "COM12");

    // Free: taken.
    road_->ChoosePort(1);
    EXPECT_EQ(session_->Settings().comPort, 11);
    EXPECT_EQ(road_->SelectedPortEntry(), 1);
    road_->ChoosePort(0);
    EXPECT_EQ(session_->Settings().comPort, 0);

    // Held since the list was made: the line names it, and COM1 is opened again.
    PortHolder holder(other.SlavePath());
    ASSERT_TRUE(holder.Holds());
    view_.Clear();
    road_->ChoosePort(1);
    EXPECT_EQ(view_.Lines(), Lines{"Serial Port COM12 is occupied by another application"});
    EXPECT_EQ(session_->Settings().comPort, 0);
    EXPECT_EQ(road_->SelectedPortEntry(), 0);
    EXPECT_TRUE(session_->SerialLink().IsOpen());
    ASSERT_NO_FATAL_FAILURE(Search());
}

}  // namespace
}  // namespace quorvane::test
