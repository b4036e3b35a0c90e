// The upgrade wizard's road against a simulated device on pseudo-terminals: its pages and their
// controls, the automatic sequence with the serial port scan, the coded failures, the upgrade,
// and the Cancel and close handling, with a message loop as the owner and recording views.

#include "session/CWizardRoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/FrameType.h"
#include "protocol/OwnerTimers.h"
#include "session/CUpgradeSession.h"
#include "session/UpgradeLog.h"
#include "sim/SimDevice.h"
#include "support/LoopOwner.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/RecordingWizardView.h"
#include "support/SessionTables.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/TextLines.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

using test::LoopOwner;
using test::PtyPair;
using test::RecordingView;
using test::RecordingWizardView;
using test::ScopedPortsEnv;
using test::TempDir;
using test::UfdBuilder;
using Lines = std::vector<std::string>;
using Page = CWizardRoad::Page;

// Two modules of a rack, each older than the file made for it.
const char kRack[] =
    "[device]\nname=Rack W\nkind=2\naddress_length=2\nprotocol=0x20\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM7\n"
    "[module]\nmid=1-2\nmodel=QV-200\nhardware=AI4\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=AVR\n";

const char kIo8[] = "QV-100 (IO8) : 001-001";
const char kAi4[] = "QV-200 (AI4) : 001-002";

const Lines kSequenceLines = {"> Loading & testing files ...", "> Loading & testing files: OK",
                              "> Searching for devices ..."};

std::string Upgrading(const std::string& name) {
    return "> Upgrading device " + name + " ...";
}
std::string UpgradedOk(const std::string& name) {
    return "> Upgrading device " + name + ": OK";
}

template <typename T>
std::vector<T> Concat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A scratch directory with two upgrade files (a.ufd for the first module, b.ufd for the second),
// the simulated rack when a test starts it, the ports a test lists, and a wizard road over a
// session whose owner is a message loop on the test's thread.
class WizardRoadSimTest : public ::testing::Test {
public:  // the failure cases set the fixture up through a reference to it
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        a_ = UfdBuilder().BlockSizeByte(2).CodeSize(32 * 6 + 3).Bytes();
        b_ = UfdBuilder().Model("QV-200").HwModule("AI4").CodeSize(16 * 5).Bytes();
        ASSERT_TRUE(dir_.WriteFile("a.ufd", a_));
        ASSERT_TRUE(dir_.WriteFile("b.ufd", b_));
    }
    void TearDown() override { Reset(); }
    // Ends the wizard of the test so that a new one can be made. A worker still running must
    // find its owner refusing, not waiting for a loop that nobody runs any more.
    void Reset() {
        if (owner_) {
            owner_->Loop().Quit();
        }
        road_.reset();
        session_.reset();
        owner_.reset();
    }

    void StartDevice(const std::string& description) {
        rig_ = std::make_unique<test::SimSerialRig>();
        ASSERT_NO_FATAL_FAILURE(rig_->StartDevice(description));
    }
    // COM1 is a terminal where nothing answers, COM12 the device (when started).
    void ListPorts() {
        ASSERT_TRUE(silent_.IsOpen());
        std::string value = "COM1=" + silent_.SlavePath();
        if (rig_) {
            value += ",COM12=" + rig_->Endpoint().SlavePath();
        }
        ports_ = std::make_unique<ScopedPortsEnv>(value);
    }
    void WriteWorksheet(const std::string& text) { ASSERT_TRUE(dir_.WriteFile("ws.uws", text)); }
    // The usual worksheet: serial, COM1 named, both files.
    void WriteSerialWorksheet(const std::string& extra = {}) {
        WriteWorksheet("Port Setting=COM1\r\n" + extra + "Data File=a.ufd\r\nData File=b.ufd\r\n");
    }

    CWizardRoad& Make() {
        Reset();
        owner_ = std::make_unique<LoopOwner>();
        CreateLog(dir_.Path());
        session_ = std::make_unique<CUpgradeSession>(DialogStyle::Wizard, view_);
        road_ = std::make_unique<CWizardRoad>(*session_, owner_->GetWindow(), pages_);
        owner_->ForwardTo(road_.get());
        owner_->onTimer = [this](int id) { road_->OnTimer(id); };
        road_->SetLogDirectory(dir_.Path());
        road_->SetWorksheetPath(dir_.PathOf("ws.uws"));
        road_->Initialise();
        return *road_;
    }
    // "Next >" on the welcome page, and the loop until the sequence and its search have ended.
    void RunDevicePage() {
        road_->Next();
        ASSERT_TRUE(owner_->RunUntil([this] { return !road_->Busy(); }));
    }
    // The rack behind a serial worksheet, its device page done and "Next >" pressed there: the
    // loop runs until the first module's transfer is under way.
    void RunUntilTheRackIsUpgrading(const std::string& script = {}) {
        ASSERT_NO_FATAL_FAILURE(StartDevice(kRack + script));
        ASSERT_NO_FATAL_FAILURE(ListPorts());
        WriteSerialWorksheet();
        Make();
        ASSERT_NO_FATAL_FAILURE(RunDevicePage());
        road_->Next();
        ASSERT_TRUE(owner_->RunUntil([this] { return (ModuleState(0) & RowBusy) != 0; }));
    }
    // "Next >" on the device page, and the loop until the upgrade has ended.
    void RunUpgrade() {
        road_->Next();
        ASSERT_TRUE(owner_->RunUntil([this] { return !road_->IsUpgrading(); }));
        road_->JoinJob();
    }
    int RequestsOfType(uint8_t type) const {
        int count = 0;
        for (const SimReceivedFrame& frame : rig_->Device().Received()) {
            count += frame.bytes.size() > 2 && frame.bytes[2] == type ? 1 : 0;
        }
        return count;
    }
    int ModuleState(int module) { return session_->Modules()[module].matchState; }
    // The controls a page shows: Next, Back, Cancel, Check Firmware Version enabled, and the
    // default button.
    std::string Controls() const {
        std::string text;
        text += road_->NextEnabled() ? "next " : "-next ";
        text += road_->BackEnabled() ? "back " : "-back ";
        text += road_->CancelEnabled() ? "cancel " : "-cancel ";
        text += road_->CheckVersionEnabled() ? "check " : "-check ";
        text += road_->DefaultButton() == CWizardRoad::Button::Next ? "[next]" : "[cancel]";
        return text;
    }
    void ExpectFailurePage(const std::string& why) const {
        SCOPED_TRACE(why);
        EXPECT_EQ(road_->GetPage(), Page::Finished);
        EXPECT_EQ(road_->FinishResult(), 1);
        EXPECT_EQ(road_->PageTextId(), 0x1403);
        EXPECT_TRUE(road_->NextIsFinish());
        EXPECT_FALSE(road_->NextEnabled());
        EXPECT_FALSE(road_->BackEnabled());
        EXPECT_TRUE(road_->CancelEnabled());
        EXPECT_EQ(road_->DefaultButton(), CWizardRoad::Button::Cancel);
        EXPECT_EQ(road_->HelpContext(), 262361);
        ASSERT_FALSE(view_.Lines().empty());
        EXPECT_EQ(view_.Lines().back(), "> Firmware upgrade: failed");
    }

    ScopedPortsEnv noPorts_{""};
    TempDir dir_{"quorvane-wizard"};
    std::vector<uint8_t> a_;
    std::vector<uint8_t> b_;
    PtyPair silent_;
    std::unique_ptr<test::SimSerialRig> rig_;
    std::unique_ptr<ScopedPortsEnv> ports_;
    RecordingView view_;
    RecordingWizardView pages_;
    std::unique_ptr<LoopOwner> owner_;
    std::unique_ptr<CUpgradeSession> session_;
    std::unique_ptr<CWizardRoad> road_;
};

TEST_F(WizardRoadSimTest, WholeRoadFindsThePortUpgradesAndFinishes) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kRack));
    ASSERT_NO_FATAL_FAILURE(ListPorts());
    WriteSerialWorksheet();
    CWizardRoad& road = Make();

    EXPECT_EQ(road.GetPage(), Page::Welcome);
    EXPECT_EQ(road.PageTextId(), 0x1400);
    EXPECT_TRUE(road.Agreed());
    EXPECT_TRUE(road.CheckVersionChecked());
    EXPECT_EQ(Controls(), "next -back cancel check [next]");
    EXPECT_TRUE(road.AboutShown());
    EXPECT_EQ(road.HelpContext(), 262359);

    // While the sequence runs the page shows no way out. The pages show the road going from the
    // timer's wait through the sequence back to waiting for the user (the search shows none).
    using State = CWizardRoad::State;
    EXPECT_EQ(road.GetState(), State::Idle);
    std::vector<std::string> busyControls;
    std::vector<State> states;
    pages_.onEvent = [&](const std::string& event) {
        if (event == "page" && (states.empty() || states.back() != road.GetState())) {
            states.push_back(road.GetState());
        }
        if (event == "page" && road.Busy() && road.GetPage() == Page::Devices) {
            busyControls.push_back(Controls());
        }
    };
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_FALSE(busyControls.empty());
    EXPECT_EQ(busyControls.back(), "-next -back -cancel check [next]");
    EXPECT_EQ(states,
              (std::vector<State>{State::AutoStartPending, State::InSequence, State::Idle}));

    EXPECT_EQ(road.GetPage(), Page::Devices);
    EXPECT_EQ(road.PageTextId(), 0x1401);
    EXPECT_EQ(Controls(), "next back cancel check [next]");
    EXPECT_FALSE(road.AboutShown());
    EXPECT_EQ(road.HelpContext(), 0);
    EXPECT_EQ(view_.Lines(), kSequenceLines);
    // The scan probed COM1 first, then kept COM12, where the device answered.
    EXPECT_FALSE(silent_.ReadMaster(6, 200).empty());
    EXPECT_EQ(session_->Settings().comPort, 11);
    EXPECT_TRUE(session_->SerialLink().IsOpen());
    ASSERT_EQ(road.ListedModules(), 2);
    EXPECT_EQ(road.RowLabel(0), kIo8);
    EXPECT_EQ(road.RowLabel(1), kAi4);
    EXPECT_EQ(road.RowState(0), 0);
    EXPECT_EQ(road.Description(1),
              "CPU : AVR \r\nDevice F/W: Ver 1.1.000\r\nUpgrade F/W: Ver 0.1.000\r\nMID: 001-002");

    // During the upgrade: every control off, the busy row shown busy (its colour blinks).
    std::vector<std::string> upgradingControls;
    std::vector<int> busyStates;
    pages_.onEvent = [&](const std::string& event) {
        if (event == "show row: 0") {
            upgradingControls.push_back(Controls());
            busyStates.push_back(road.RowState(0));
            EXPECT_EQ(road.GetPage(), Page::Upgrading);
            EXPECT_EQ(road.HelpContext(), 262360);
        }
    };
    ASSERT_NO_FATAL_FAILURE(RunUpgrade());
    ASSERT_EQ(upgradingControls.size(), 1u);
    EXPECT_EQ(upgradingControls[0], "-next -back -cancel -check [next]");
    ASSERT_EQ(busyStates.size(), 1u);
    EXPECT_NE(busyStates[0] & static_cast<int>(RowBusy), 0);

    const Lines all = Concat(
        kSequenceLines,
        {"> Preparing firmware upgrade ...", "> Preparing firmware upgrade: OK", Upgrading(kIo8),
         UpgradedOk(kIo8), Upgrading(kAi4), UpgradedOk(kAi4), "> Firmware upgrade: OK"});
    EXPECT_EQ(view_.Lines(), all);
    EXPECT_TRUE(view_.Boxes().empty());
    EXPECT_TRUE(owner_->Boxes().empty());
    EXPECT_EQ(road.GetPage(), Page::Finished);
    EXPECT_EQ(road.FinishResult(), 0);
    EXPECT_EQ(road.PageTextId(), 0x1402);
    EXPECT_TRUE(road.NextIsFinish());
    EXPECT_EQ(Controls(), "next -back -cancel -check [next]");
    EXPECT_EQ(road.HelpContext(), 262360);
    EXPECT_EQ(ModuleState(0), static_cast<int>(RowSucceeded));
    EXPECT_EQ(ModuleState(1), static_cast<int>(RowSucceeded));
    EXPECT_EQ(road.RowState(1), static_cast<int>(RowSucceeded));
    EXPECT_TRUE(rig_->Device().Image(0).Matches(a_));
    EXPECT_TRUE(rig_->Device().Image(1).Matches(b_));

    // Every line but the search's is logged.
    EXPECT_EQ(test::SplitLines(dir_.ReadFile("Vantorillog.txt"), "\r\n"),
              test::Without(all, "> Searching for devices ..."));

    pages_.onEvent = nullptr;
    pages_.Clear();
    road.Next();
    EXPECT_EQ(pages_.Events(), Lines{"end: ok"});
}

// Every failure of the device page ends on the failure page with its coded line.
TEST_F(WizardRoadSimTest, FailuresOfTheDevicePageShowTheirCodes) {
    struct Case {
        const char* what;
        std::function<void(WizardRoadSimTest&)> setUp;
        Lines lines;  // before the finish line
        Lines boxes;
    };
    const std::string invalid =
        "> Invalid file, please download a valid upgrade file and try again (code: ";
    const std::string noSerial = "> No device attached to the serial port (code: 4108)";
    const std::vector<Case> cases = {
        {"worksheet missing",
         [](WizardRoadSimTest&) {},
         {"> Loading & testing files ...", invalid + "4864)"},
         {}},
        {"upgrade file missing",
         [](WizardRoadSimTest& t) {
             t.WriteWorksheet("Port Setting=COM1\r\nData File=a.ufd\r\nData File=none.ufd\r\n");
         },
         {"> Loading & testing files ...", invalid + "4882)"},
         {}},
        {"file too small",
         [](WizardRoadSimTest& t) {
             ASSERT_TRUE(t.dir_.WriteFile("b.ufd", std::vector<uint8_t>(40, 'K')));
             t.WriteSerialWorksheet();
         },
         {"> Loading & testing files ...", invalid + "4148)"},
         {}},
        {"checksum wrong",
         [](WizardRoadSimTest& t) {
             std::vector<uint8_t> bad = t.b_;
             bad[70] ^= 0x01;
             ASSERT_TRUE(t.dir_.WriteFile("b.ufd", bad));
             t.WriteSerialWorksheet();
         },
         {"> Loading & testing files ...", "> Loading & testing files: failed (code: 4098)"},
         {}},
        {"no serial port listed",
         [](WizardRoadSimTest& t) { t.WriteSerialWorksheet(); },
         {"> Loading & testing files ...", "> Loading & testing files: OK", noSerial},
         {}},
        {"no listed port answers",
         [](WizardRoadSimTest& t) {
             t.ListPorts();
             t.WriteSerialWorksheet();
         },
         {"> Loading & testing files ...", "> Loading & testing files: OK", noSerial},
         {}},
        {"datagram socket not made",
         [](WizardRoadSimTest& t) {
             // No interface here has this address, so the socket cannot be bound to it.
             setenv("QUORVANE_LOCAL_ADDRESS", "192.0.2.77", 1);
             t.WriteWorksheet("Data File=a.ufd\r\n");
         },
         {"> Loading & testing files ...", "> Loading & testing files: OK"},
         {"System error (code: 4880)"}},
        {"module information not answered",
         [](WizardRoadSimTest& t) {
             t.StartDevice(std::string(kRack) + "[script device_info]\nsilent=1\ntimes=0\n");
             t.ListPorts();
             t.WriteSerialWorksheet("Retry Count=1\r\n");
         },
         Concat(kSequenceLines, {"> Preparing firmware upgrade: failed (code: 4157)"}),
         {}},
        {"a device status this side does not know",
         [](WizardRoadSimTest& t) {
             t.StartDevice(std::string(kRack) + "[script choose_master]\nstatus=0x50\ntimes=0\n");
             t.ListPorts();
             t.WriteSerialWorksheet("Retry Count=1\r\n");
         },
         Concat(kSequenceLines, {"> Preparing firmware upgrade: failed (code: 11400)"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        view_.Clear();
        pages_.Clear();
        std::filesystem::remove(dir_.PathOf("ws.uws"));
        ASSERT_TRUE(dir_.WriteFile("b.ufd", b_));
        rig_.reset();
        ports_.reset();
        c.setUp(*this);
        Make();
        ASSERT_NO_FATAL_FAILURE(RunDevicePage());
        unsetenv("QUORVANE_LOCAL_ADDRESS");
        EXPECT_EQ(view_.Lines(), Concat(c.lines, {"> Firmware upgrade: failed"}));
        EXPECT_EQ(view_.Boxes(), c.boxes);
        ExpectFailurePage(c.what);
        EXPECT_EQ(road_->ListedModules(), 0);
        // The failure page ends with Cancel.
        pages_.Clear();
        road_->Cancel();
        EXPECT_EQ(pages_.Events(), Lines{"end: cancel"});
    }
}

TEST_F(WizardRoadSimTest, NoFittingFileTurnsEveryRowRed) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kRack));
    ASSERT_NO_FATAL_FAILURE(ListPorts());
    ASSERT_TRUE(dir_.WriteFile("c.ufd", UfdBuilder().Model("QV-999").Bytes()));
    WriteWorksheet("Port Setting=COM2\r\nData File=c.ufd\r\n");
    CWizardRoad& road = Make();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_EQ(road.ListedModules(), 2);
    road.Next();
    EXPECT_EQ(view_.Lines(),
              Concat(kSequenceLines, {"> Preparing firmware upgrade ...",
                                      "> Preparing firmware upgrade: failed (code: 4156)",
                                      "> Firmware upgrade: failed"}));
    ExpectFailurePage("nothing paired");
    EXPECT_EQ(ModuleState(0), static_cast<int>(RowFailed));
    EXPECT_EQ(ModuleState(1), static_cast<int>(RowFailed));
    EXPECT_EQ(road.RowState(0), static_cast<int>(RowFailed));
    EXPECT_EQ(RequestsOfType(REQ_CONNECT), 0);
}

TEST_F(WizardRoadSimTest, CancelSendsAllUpgradesDoneOnlyAfterASuccessfulSearch) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kRack));
    ASSERT_NO_FATAL_FAILURE(ListPorts());
    WriteSerialWorksheet();

    // On the welcome page, before "Next >": the dialog ends and the device hears nothing.
    Make().Cancel();
    EXPECT_EQ(pages_.Events().back(), "end: cancel");
    EXPECT_EQ(rig_->Device().ReceivedCount(), 0u);
    pages_.Clear();

    CWizardRoad& road = Make();
    road.Next();
    // Esc while the sequence is pending and while its search runs does nothing.
    road.Cancel();
    ASSERT_TRUE(owner_->RunUntil([&] { return session_->Search().IsRunning(); }));
    // The search's end is handled on this thread, so it still counts as running here.
    EXPECT_EQ(road.GetState(), CWizardRoad::State::Searching);
    road.Cancel();
    EXPECT_EQ(pages_.Count("end: cancel"), 0);
    ASSERT_TRUE(owner_->RunUntil([&] { return !road.Busy(); }));
    ASSERT_EQ(road.GetPage(), Page::Devices);
    EXPECT_FALSE(road.Ended());
    EXPECT_EQ(RequestsOfType(REQ_ALL_DONE), 0);

    // After the search: one All Upgrades Done for the whole device, nothing shown, the end.
    const size_t lines = view_.Lines().size();
    road.Cancel();
    EXPECT_EQ(RequestsOfType(REQ_ALL_DONE), 1);
    EXPECT_EQ(view_.Lines().size(), lines);
    EXPECT_EQ(pages_.Events().back(), "end: cancel");
    EXPECT_EQ(RequestsOfType(REQ_CONNECT), 0);
}

TEST_F(WizardRoadSimTest, EscDuringTheUpgradeAsksTheWarningAndYesCancels) {
    // The job waits for nobody between its packets, so the first module's transfer is made to
    // outlast the cancel's own delay by late code answers, well within the reply time-out.
    ASSERT_NO_FATAL_FAILURE(RunUntilTheRackIsUpgrading("[script code]\ndelay_ms=20\ntimes=0\n"));
    CWizardRoad& road = *road_;

    // No: the upgrade goes on.
    view_.QueueBoxAnswer(BoxResult::No);
    road.Cancel();
    const std::string warning =
        "Firmware upgrading is not complete.\r\nStopping now may cause the device's firmware "
        "to be lost. \r\nAre you sure want to stop now?";
    EXPECT_EQ(view_.Boxes(), Lines{warning});
    EXPECT_TRUE(road.IsUpgrading());
    EXPECT_EQ(road.GetPage(), Page::Upgrading);

    // Yes: the job stops and the finish page says so; the dialog stays open.
    view_.QueueBoxAnswer(BoxResult::Yes);
    road.Cancel();
    ASSERT_TRUE(owner_->RunUntil([&] { return !road.IsUpgrading(); }));
    road.JoinJob();
    EXPECT_EQ(view_.Boxes(), (Lines{warning, warning}));
    EXPECT_EQ(road.GetPage(), Page::Finished);
    EXPECT_FALSE(road.Ended());
    // Cut short in the first module's transfer: nothing was upgraded.
    EXPECT_EQ(road.FinishResult(), 2);
    EXPECT_EQ(road.PageTextId(), 0x1404);
    EXPECT_EQ(view_.Lines().back(), "> Firmware upgrade: canceled");
    EXPECT_EQ(Controls(), "next -back -cancel -check [next]");
    EXPECT_EQ(road.HelpContext(), 262360);
    EXPECT_FALSE(rig_->Device().Image(1).HasHeader());
}

TEST_F(WizardRoadSimTest, CloseBoxDuringTheUpgradeEndsOnceTheJobHasStopped) {
    ASSERT_NO_FATAL_FAILURE(RunUntilTheRackIsUpgrading());
    CWizardRoad& road = *road_;

    view_.QueueBoxAnswer(BoxResult::No);
    road.Close();
    EXPECT_EQ(view_.Boxes().size(), 1u);
    EXPECT_FALSE(road.Ended());

    // Yes: no further question, and the wizard closes by itself after the finish page.
    bool finishedFirst = false;
    pages_.onEvent = [&](const std::string& event) {
        if (event == "end: ok") {
            finishedFirst = road.GetPage() == Page::Finished;
        }
    };
    view_.QueueBoxAnswer(BoxResult::Yes);
    road.Close();
    ASSERT_TRUE(owner_->RunUntil([&] { return road.Ended(); }));
    road.JoinJob();
    EXPECT_TRUE(finishedFirst);
    EXPECT_EQ(view_.Boxes().size(), 2u);
    EXPECT_EQ(pages_.Count("end: ok"), 1);
    const std::vector<int>& fired = owner_->FiredTimers();
    EXPECT_NE(std::find(fired.begin(), fired.end(), TIMER_CLOSE_WAIT), fired.end());
}

TEST_F(WizardRoadSimTest, CloseBoxDuringTheSearchEndsOnceTheSearchHasStopped) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kRack));
    ASSERT_NO_FATAL_FAILURE(ListPorts());
    WriteSerialWorksheet();
    CWizardRoad& road = Make();
    road.Next();
    ASSERT_TRUE(owner_->RunUntil([&] { return session_->Search().IsRunning(); }));
    road.Close();
    EXPECT_FALSE(road.Ended());
    EXPECT_EQ(road.GetState(), CWizardRoad::State::Searching);
    ASSERT_TRUE(owner_->RunUntil([&] { return road.Ended(); }));
    EXPECT_EQ(road.GetState(), CWizardRoad::State::Ended);
    // The end came with the search's last message: its thread has nothing left to do.
    session_->JoinSearch();
    EXPECT_FALSE(session_->Search().IsRunning());
    EXPECT_EQ(pages_.Events().back(), "end: ok");
    // No finish page and no All Upgrades Done.
    EXPECT_EQ(road.FinishResult(), -1);
    EXPECT_EQ(RequestsOfType(REQ_ALL_DONE), 0);
}

TEST_F(WizardRoadSimTest, BackAndNextRepeatTheSequenceAndTheAgreementGatesNext) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kRack));
    ASSERT_NO_FATAL_FAILURE(ListPorts());
    WriteSerialWorksheet();
    CWizardRoad& road = Make();
    road.SetAgreed(false);
    EXPECT_FALSE(road.NextEnabled());
    road.Next();
    EXPECT_EQ(road.GetPage(), Page::Welcome);
    road.SetAgreed(true);
    EXPECT_TRUE(road.NextEnabled());
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    ASSERT_EQ(road.ListedModules(), 2);

    road.Back();
    EXPECT_EQ(road.GetPage(), Page::Welcome);
    EXPECT_EQ(road.PageTextId(), 0x1400);
    EXPECT_EQ(Controls(), "next -back cancel check [next]");
    road.SetAgreed(false);
    EXPECT_FALSE(road.NextEnabled());
    road.SetAgreed(true);

    // The second pass reads, tests and searches again; the status list keeps the first.
    pages_.Clear();
    ASSERT_NO_FATAL_FAILURE(RunDevicePage());
    EXPECT_EQ(view_.Lines(), Concat(kSequenceLines, kSequenceLines));
    EXPECT_EQ(pages_.Count("rows"), 2);  // emptied, then filled
    EXPECT_EQ(road.ListedModules(), 2);
    EXPECT_EQ(RequestsOfType(REQ_ENUMERATE) >= 4, true);
    EXPECT_EQ(Controls(), "next back cancel check [next]");
}

// Without a device: the description, the row colours, the help file and the agreement text.
TEST_F(WizardRoadSimTest, DescriptionFollowsTheWorksheetsOthersEntry) {
    WriteWorksheet("Others=0\r\nData File=a.ufd\r\n");
    Make();
    ModuleInfo module;
    std::strcpy(module.cpuType, "ARM7");
    std::memcpy(module.fwVersion, "V12", 3);
    std::memcpy(module.fwRelease, "R034", 4);
    std::memcpy(module.upgradeVersion, "U01", 3);
    std::memcpy(module.upgradeRelease, "R\0\0\0", 4);
    module.mid[0] = 1;
    module.mid[1] = 22;
    module.mid[2] = 3;
    module.addressLength = 3;
    ASSERT_TRUE(test::SessionTables::Modules(*session_).Add(module));
    const std::string rest =
        "Device F/W: Ver 1.2.034\r\nUpgrade F/W: Ver 0.1.   \r\nMID: 001-022-003";
    EXPECT_EQ(road_->Description(0), "CPU : ARM7 \r\n" + rest);
    ASSERT_TRUE(session_->LoadWorksheet(dir_.PathOf("ws.uws")));
    EXPECT_EQ(road_->Description(0), rest);
    EXPECT_EQ(road_->Description(1), "");

    // A device's characters cannot add lines: only the description's own line ends remain.
    ModuleInfo hostile = module;
    std::strcpy(hostile.cpuType, "A\r\nRM");
    std::memcpy(hostile.fwVersion, "V\n2", 3);
    ASSERT_TRUE(test::SessionTables::Modules(*session_).Add(hostile));
    ASSERT_TRUE(session_->LoadWorksheet(dir_.PathOf("ws.uws")));
    EXPECT_EQ(road_->Description(1),
              "Device F/W: Ver \\x0a.2.034\r\nUpgrade F/W: Ver 0.1.   \r\nMID: 001-022-003");
}

TEST(WizardRoadRulesTest, RowStatesAreTheModulesAndFreeOutsideTheTable) {
    RecordingView view;
    RecordingWizardView pages;
    LoopOwner owner;
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Wizard, view);
    CWizardRoad road(*session, owner.GetWindow(), pages);
    const int states[] = {1, 0x81, static_cast<int>(RowBusy | RowSucceeded)};
    for (int state : states) {
        ModuleInfo module;
        module.matchState = state;
        ASSERT_TRUE(test::SessionTables::Modules(*session).Add(module));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(road.RowState(i), states[i]) << i;
    }
    EXPECT_EQ(road.RowState(-1), 0);
    EXPECT_EQ(road.RowState(3), 0);
    EXPECT_EQ(road.RowState(1 << 20), 0);
}

TEST(WizardRoadRulesTest, HelpFileIsTheProgramsPathWithAnHlpExtension) {
    EXPECT_EQ(CWizardRoad::HelpFilePath("/usr/bin/quorvane"), "/usr/bin/quorvane.hlp");
    EXPECT_EQ(CWizardRoad::HelpFilePath("/opt/q/quorvane.bin"), "/opt/q/quorvane.hlp");
    EXPECT_EQ(CWizardRoad::HelpFilePath("/opt/q.1/quorvane"), "/opt/q.1/quorvane.hlp");
    EXPECT_EQ(CWizardRoad::HelpFilePath("quorvane"), "quorvane.hlp");
}

TEST(WizardRoadRulesTest, AgreementIsTheFilesFirst10240Bytes) {
    TempDir dir("quorvane-agreement");
    ASSERT_TRUE(dir.IsMade());
    std::string text;
    for (int i = 0; text.size() < 12000; ++i) {
        text += "Clause " + std::to_string(i) + ".\r\n";
    }
    ASSERT_TRUE(dir.WriteFile("long.txt", text));
    EXPECT_EQ(CWizardRoad::ReadAgreement(dir.PathOf("long.txt")), text.substr(0, 10240));
    ASSERT_TRUE(dir.WriteFile("short.txt", std::string("Terms\0hidden", 12)));
    EXPECT_EQ(CWizardRoad::ReadAgreement(dir.PathOf("short.txt")), "Terms");
    EXPECT_EQ(CWizardRoad::ReadAgreement(dir.PathOf("missing.txt")), "");
}

}  // namespace
}  // namespace quorvane
