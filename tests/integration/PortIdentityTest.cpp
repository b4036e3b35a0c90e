/*
 * Checks how serial ports are listed, probed and opened, and how often the port list is read on
 * the way. Pseudo-terminals stand in for ports: some are silent, one has a simulated device behind
 * it, and ScopedPortsEnv gives them their COM names. The ports command, the session's probe and
 * the standard road's detection each run between two readings of the PortListReads counter. The
 * session tests then look at the chosen port, at whether the link was left open and, for the
 * probe, at whether a box appeared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/PortsCommand.h"
#include "files/WorksheetSettings.h"
#include "link/PortEnumeration.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/RoadDriver.h"

namespace quorvane {
namespace {

using test::PtyPair;
using test::ScopedPortsEnv;

const char* const kDevice =
    "[device]\nname=Pump Station\nkind=0\n"
    "[module]\nmodel=QV-PUMP-CTRL\nhardware=PMP\nversion=V02R113\n"
    "upgrade_version=V02R200\ncpu=H8S2329\n";

// Every reading of the list walks all of sysfs's ttys; an operation reads it once, however
// many ports it goes over.
TEST(PortIdentity, PortsReadsTheListOnceForAllItsPorts) {
    PtyPair a, b, c;
    ASSERT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
    ScopedPortsEnv ports("COM1=" + a.SlavePath() + ",COM2=" + b.SlavePath() +
                         ",COM3=" + c.SlavePath());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    // The counter runs on through the whole process, so only the difference across the command
    // counts.
    const long before = PortListReads();
    {
        // The console lives in a block of its own, so it is gone before its streams are read back
        // and closed.
        Console console(out, err, -1, CliAnswer::Ask, -1);
        EXPECT_EQ(RunPortsCommand(console, false, "/nonexistent"), 0);
    }
    EXPECT_EQ(PortListReads() - before, 1);
    std::rewind(out);
    // One byte less than the buffer is read, and the string is built from the length read, so the
    // comparison covers the exact output.
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, out);
    EXPECT_EQ(std::string(text, length), "COM1\t" + a.SlavePath() + "\tfree\nCOM2\t" +
                                             b.SlavePath() + "\tfree\nCOM3\t" + c.SlavePath() +
                                             "\tfree\n");
    std::fclose(out);
    std::fclose(err);
}

// A silent port and, behind it, a simulated device on a port of its own.
class SerialProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(silent_.IsOpen());
        SimConfig config;
        std::string error;
        ASSERT_TRUE(SimConfig::Parse(kDevice, &config, &error)) << error;
        device_ = std::make_unique<SimDevice>(config);
        endpoint_ = std::make_unique<SimSerialEndpoint>(device_.get());
        ASSERT_TRUE(endpoint_->Start(&error)) << error;
        UsePort(0);
    }

    // The number counts from 0: COM2 is 1 and COM3 is 2. The current settings are copied and only
    // the two serial fields change.
    void UsePort(int comPort) {
        WorksheetSettings settings = session_.Settings();
        settings.useSerial = 1;
        settings.comPort = comPort;
        session_.ApplySettings(settings);
    }

    PtyPair silent_;
    std::unique_ptr<SimDevice> device_;
    // Holds a plain pointer to device_, so it is declared after it and destroyed first.
    std::unique_ptr<SimSerialEndpoint> endpoint_;
    test::RecordingView view_;
    // Built with view_, which therefore has to be declared before it.
    CUpgradeSession session_{DialogStyle::Standard, view_};
};

TEST_F(SerialProbeTest, ProbeTakesThePortThatAnswersWithoutReadingTheListAgain) {
    ScopedPortsEnv ports("COM1=" + silent_.SlavePath() + ",COM2=" + endpoint_->SlavePath());
    // The list is read here, before the counting starts, and handed to the probe, which must
    // manage without another reading.
    const std::vector<PortEntry> candidates = ListSerialPorts();
    // Starts from a port that is not a candidate, so the value 1 found below can only come from
    // the probe.
    UsePort(3);
    const long before = PortListReads();
    EXPECT_TRUE(session_.ProbeSerialPorts(candidates));
    EXPECT_EQ(PortListReads() - before, 0);
    EXPECT_EQ(session_.Settings().comPort, 1);
    // The probe settles which port to use but leaves the link closed; detection, tested last, is
    // what opens it.
    EXPECT_FALSE(session_.SerialLink().IsOpen());
    EXPECT_TRUE(view_.Boxes().empty());
}

TEST_F(SerialProbeTest, ProbeWithoutAnAnswerLeavesTheSettingsAlone) {
    ScopedPortsEnv ports("COM1=" + silent_.SlavePath());
    UsePort(3);
    // A candidate whose device is gone is skipped as busy ports are, without a box.
    EXPECT_FALSE(session_.ProbeSerialPorts(
        {{"COM1", silent_.SlavePath()}, {"COM2", "/dev/quorvane-no-such-port"}, {"COM4", ""}}));
    // Still the value set before the probe: no candidate answered, so none of those tried may
    // remain in the settings.
    EXPECT_EQ(session_.Settings().comPort, 3);
    EXPECT_FALSE(session_.SerialLink().IsOpen());
    EXPECT_TRUE(view_.Boxes().empty());
}

// The auto-detection probes COM1-COM4 in number order, whatever order the list has, and reads
// the list once to probe and once to open the port it found.
TEST_F(SerialProbeTest, StandardDetectionReadsTheListTwiceAndOpensTheAnsweringPort) {
    // COM2 is silent and comes first by number though it is last in the list; COM3 answers, which
    // gives comPort 2. COM5 heads the list but lies outside the probed range.
    ScopedPortsEnv ports("COM5=" + silent_.SlavePath() + ",COM3=" + endpoint_->SlavePath() +
                         ",COM2=" + silent_.SlavePath());
    CMessageLoop loop;
    test::RoadOwner owner;
    LoopWindow window(loop, owner);
    CStandardRoad road(session_, window);
    const long before = PortListReads();
    EXPECT_TRUE(road.DetectSerialPort());
    EXPECT_EQ(PortListReads() - before, 2);
    EXPECT_EQ(session_.Settings().comPort, 2);
    EXPECT_TRUE(session_.SerialLink().IsOpen());
    // The path shows that the port opened is the simulator's, not merely one with the right
    // number.
    EXPECT_EQ(session_.SerialLink().DevicePath(), endpoint_->SlavePath());
}

}  // namespace
}  // namespace quorvane
