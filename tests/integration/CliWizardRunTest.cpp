// quorvane-cli run --wizard, as the built tool, against a simulated device on a pseudo-terminal:
// its coded output line by line, the finish line, its exit status, its log and the firmware
// the device assembled.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/TextLines.h"
#include "support/UfdBuilder.h"

#ifndef QUORVANE_CLI_PATH
#error "QUORVANE_CLI_PATH must name the built quorvane-cli"
#endif

namespace quorvane {
namespace {

using test::ChildProcess;
using test::PtyPair;
using test::SplitLines;
using test::TempDir;
using test::UfdBuilder;
using Lines = std::vector<std::string>;

// Two minutes per wait, not per test: the Ctrl-C test passes it once to the wait for a line and
// again to the wait for the exit.
constexpr int kRunLimitMs = 120000;

// The order of the two modules matters: Image(0) is compared with io8.ufd and Image(1) with
// ai4.ufd. Swapping the sections would also swap the expected "Upgrading device" lines.
const char kRack[] =
    "[device]\nname=Rack C\nkind=2\naddress_length=2\nprotocol=0x20\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "[module]\nmid=2-1\nmodel=QV-200\nhardware=AI4\nversion=V11R000\nupgrade_version=U01R000\n";

// The label pads each address byte to three digits, so mid=1-1 of the rack prints as 001-001 and
// mid=2-1 as 002-001.
const char kIo8[] = "QV-100 (IO8) : 001-001";
const char kAi4[] = "QV-200 (AI4) : 002-001";

// Two upgrade files in a scratch directory, a serial worksheet naming COM1 and them, and the
// rack served on a terminal of its own, listed as COM3 after a COM1 where nothing answers.
class CliWizardRunTest : public ::testing::Test {
protected:
    // The two code sizes differ in kind: 32 * 8 is 256 bytes, a whole multiple of 32, while 16 * 6
    // + 5 is 101 bytes and leaves five over after six runs of 16.
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        io8_ = UfdBuilder().BlockSizeByte(2).CodeSize(32 * 8).Bytes();
        ai4_ = UfdBuilder().Model("QV-200").HwModule("AI4").CodeSize(16 * 6 + 5).Bytes();
        ASSERT_TRUE(dir_.WriteFile("io8.ufd", io8_));
        ASSERT_TRUE(dir_.WriteFile("ai4.ufd", ai4_));
        // The worksheet names the port where nothing answers, so a run with the rack served
        // succeeds only by going on to COM3. The file names are relative, which is why each run is
        // also given dir_.Path().
        ASSERT_TRUE(dir_.WriteFile(
            "ws.uws", "Port Setting=COM1\r\nData File=io8.ufd\r\nData File=ai4.ufd\r\n"));
    }
    // Call it inside ASSERT_NO_FATAL_FAILURE: a fatal failure in here only returns from this
    // helper, and the test would go on without a device.
    void Serve(const std::string& description) {
        rig_ = std::make_unique<test::SimSerialRig>();
        ASSERT_NO_FATAL_FAILURE(rig_->StartDevice(description));
    }
    // COM3 is listed only while a rig exists, so Serve has to come before Ports. With a rig the
    // value reads COM1=<silent terminal>,COM3=<rack's terminal>; COM2 is never in it.
    ChildProcess::Env Ports() const {
        std::string ports = "COM1=" + silent_.SlavePath();
        if (rig_) {
            ports += ",COM3=" + rig_->Endpoint().SlavePath();
        }
        return {{"QUORVANE_PORTS", ports}};
    }
    Lines Args(const Lines& extra = {}) const {
        Lines args = {"run", "ws.uws", "--wizard"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TempDir dir_{"quorvane-cliwizard"};
    std::vector<uint8_t> io8_;
    std::vector<uint8_t> ai4_;
    // Has to stay open as long as a run may use COM1, since Ports hands out its path.
    PtyPair silent_;
    // Null until Serve is called; Ports takes that to mean that there is no device.
    std::unique_ptr<test::SimSerialRig> rig_;
};

TEST_F(CliWizardRunTest, UpgradesTheRackOnThePortThatAnswersAndPrintsTheFinishLine) {
    ASSERT_NO_FATAL_FAILURE(Serve(kRack));
    const test::ProcessResult run =
        test::RunProcess(QUORVANE_CLI_PATH, Args(), Ports(), dir_.Path(), kRunLimitMs);
    // The silent COM1 leaves no trace in the output: after the search line comes the preparation,
    // with no line for the port that failed.
    const Lines expected = {"> Loading & testing files ...",
                            "> Loading & testing files: OK",
                            "> Searching for devices ...",
                            "> Preparing firmware upgrade ...",
                            "> Preparing firmware upgrade: OK",
                            std::string("> Upgrading device ") + kIo8 + " ...",
                            std::string("> Upgrading device ") + kIo8 + ": OK",
                            std::string("> Upgrading device ") + kAi4 + " ...",
                            std::string("> Upgrading device ") + kAi4 + ": OK",
                            "> Firmware upgrade: OK"};
    EXPECT_EQ(SplitLines(run.out, "\n"), expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // Success on the screen is not enough; the bytes the device put together must equal the files
    // written in SetUp.
    EXPECT_TRUE(rig_->Device().Image(0).Matches(io8_));
    EXPECT_TRUE(rig_->Device().Image(1).Matches(ai4_));
    // The log holds every line but the search's, CR LF ended.
    EXPECT_EQ(SplitLines(dir_.ReadFile("Vantorillog.txt"), "\r\n"),
              test::Without(expected, "> Searching for devices ..."));
}

TEST_F(CliWizardRunTest, FailuresEndWithTheirCodeAndTheFailedFinishLine) {
    struct Case {
        const char* what;
        std::string worksheet;
        bool device;
        Lines lines;
    };
    // In the first case the rack is served and io8.ufd exists, so the one missing file alone must
    // stop the run before any search. In the second the worksheet names COM2, which Ports never
    // lists, and COM1 stays silent.
    const std::vector<Case> cases = {
        {"a file that is not there",
         "Port Setting=COM1\r\nData File=io8.ufd\r\nData File=gone.ufd\r\n",
         true,
         {"> Loading & testing files ...",
          "> Invalid file, please download a valid upgrade file and try again (code: 4882)",
          "> Firmware upgrade: failed"}},
        {"no device on any port",
         "Port Setting=COM2\r\nData File=io8.ufd\r\n",
         false,
         {"> Loading & testing files ...", "> Loading & testing files: OK",
          "> No device attached to the serial port (code: 4108)", "> Firmware upgrade: failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the rack of the case before would still be listed as COM3, and the run that
        // must find no device would find it.
        rig_.reset();
        if (c.device) {
            ASSERT_NO_FATAL_FAILURE(Serve(kRack));
        }
        // Overwrites the worksheet from SetUp, because Args names ws.uws in every run.
        ASSERT_TRUE(dir_.WriteFile("ws.uws", c.worksheet));
        const test::ProcessResult run =
            test::RunProcess(QUORVANE_CLI_PATH, Args(), Ports(), dir_.Path(), kRunLimitMs);
        EXPECT_EQ(SplitLines(run.out, "\n"), c.lines);
        // A failure exits with 1, apart from 0 for a finished upgrade and 2 for a canceled one.
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST_F(CliWizardRunTest, CtrlCDuringTheUpgradeCancelsItAndFinishesCanceled) {
    // Slow code packets, so that the interrupt meets the transfer of the first module.
    ASSERT_NO_FATAL_FAILURE(Serve(std::string(kRack) + "[script code]\ndelay_ms=40\ntimes=0\n"));
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(QUORVANE_CLI_PATH, Args(), Ports(), dir_.Path()));
    // The signal must wait for this line; sent earlier, it would meet the loading or the search
    // instead of the transfer.
    ASSERT_TRUE(cli.WaitForOutput(std::string("> Upgrading device ") + kIo8 + " ...", kRunLimitMs));
    cli.Signal(SIGINT);
    const test::ProcessResult run = cli.Finish(kRunLimitMs);
    const Lines lines = SplitLines(run.out, "\n");
    // Needed before back(), which is undefined on an empty vector. Only the last line is compared,
    // since what is printed before it can depend on the moment the interrupt lands.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "> Firmware upgrade: canceled");
    EXPECT_NE(run.err.find("quorvane-cli: interrupted; cancelling the upgrade"), std::string::npos);
    // Nothing was upgraded: the second module was never started.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(rig_->Device().Image(1).HasHeader());
}

}  // namespace
}  // namespace quorvane
