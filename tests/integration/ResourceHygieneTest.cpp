// Resource hygiene: the serial link opened and closed a thousand times, and one session object
// that searches and upgrades again and again, end with the descriptors and threads they began
// with (the datagram link's thousand cycles are in UdpLinkTest). Memory is LeakSanitizer's part
// (the suite's ASan run).
//
// The serial link lets the line settle for 10 ms after every open, so a thousand serial cycles
// take over ten seconds, and a session's round (search and upgrade) about half a second. The
// default suite runs the short form (200 serial cycles, 6 rounds); QUORVANE_HYGIENE_LONG=1, as
// the soak label sets it, the long one (1000 cycles, 100 rounds), which runs only with the soak.

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/MatchEntry.h"
#include "link/CSerialLink.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "protocol/ReplyArea.h"
#include "protocol/Requests.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "sim/SimUpgradeFile.h"
#include "support/ParsedSimConfig.h"
#include "support/PortAt.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/RoadDriver.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

constexpr int kLinkCycles = 1000;
constexpr int kShortSerialCycles = 200;
constexpr int kRounds = 100;
constexpr int kShortRounds = 6;
// Every this many cycles the open link also carries a request and its reply.
constexpr int kExchangeEvery = 100;
constexpr int kReplyWaitMs = 5000;
// A device port of these tests' own, away from the other tests' devices.
constexpr int kPort = 20931;

int CountEntries(const char* directory) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] == '.' ? 0 : 1;
    }
    closedir(dir);
    return count;
}

bool EnvIsOne(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

bool LongForm() {
    return EnvIsOne("QUORVANE_HYGIENE_LONG");
}

// The long form belongs to the soak, which runs only when asked (QUORVANE_SOAK=1).
#define SKIP_LONG_FORM_UNLESS_SOAKING()                                       \
    if (LongForm() && !EnvIsOne("QUORVANE_SOAK")) {                           \
        GTEST_SKIP() << "the long form runs with the soak (QUORVANE_SOAK=1)"; \
    }

struct Resources {
    int descriptors = 0;
    int threads = 0;
};

Resources Now() {
    // The descriptor count includes the one opendir holds while it counts, always the same.
    return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
}

// The counts once they are back at base: a joined thread leaves /proc a moment after its join.
Resources SettledAt(const Resources& base) {
    Resources now = Now();
    for (int i = 0; i < 100 && (now.descriptors != base.descriptors || now.threads != base.threads);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = Now();
    }
    return now;
}

bool WaitForEnumerate(CReplyMailbox& link) {
    for (int waited = 0; waited < kReplyWaitMs; waited += 5) {
        if (link.EnumerateCount() > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

const char* const kSingle =
    "[device]\nname=Single\n[module]\nmodel=QV-1\nhardware=ONE\nversion=V10R000\n"
    "upgrade_version=U01R000\ncpu=ARM\n";
const char* const kRack =
    "[device]\nname=Rack\nkind=2\naddress_length=2\n"
    "[module]\nmid=1-1\nmodel=QV-2\nhardware=IO8\nversion=V10R000\nupgrade_version=U01R000\n"
    "[module]\nmid=1-2\nmodel=QV-3\nhardware=AD4\nversion=V10R000\nupgrade_version=U01R000\n";

TEST(ResourceHygieneTest, SerialLinkOpenedAndClosedAgainAndAgainLeavesNothing) {
    SKIP_LONG_FORM_UNLESS_SOAKING();
    const int cycles = LongForm() ? kLinkCycles : kShortSerialCycles;
    SimDevice device(test::ParsedSimConfig(kSingle));
    SimSerialEndpoint endpoint(&device);
    std::string error;
    ASSERT_TRUE(endpoint.Start(&error)) << error;
    test::ScopedPortsEnv ports("COM1=" + endpoint.SlavePath());
    ReplyArea area;
    CSerialLink link;
    link.SetReplyArea(&area);
    const Frame enumerate = BuildEnumerateRequest();

    const Resources base = Now();
    for (int i = 0; i < cycles; ++i) {
        ASSERT_TRUE(test::OpenPortAt(link, 0, 115200, PARITY_NONE, STOPBITS_ONE, 8))
            << "cycle " << i;
        if (i % kExchangeEvery == 0) {
            link.ClearEnumerate();
            ASSERT_TRUE(link.SendFrame(enumerate.data(), static_cast<int>(enumerate.size()), {}));
            ASSERT_TRUE(WaitForEnumerate(link)) << "cycle " << i;
        }
        link.Close();
    }
    const Resources after = SettledAt(base);
    EXPECT_EQ(after.descriptors, base.descriptors);
    EXPECT_EQ(after.threads, base.threads);
    EXPECT_GE(device.ReceivedCount(), static_cast<size_t>(cycles / kExchangeEvery));
}

// One session and its road search and upgrade, in turn over a pseudo-terminal and over UDP,
// as a dialog left open all day would; every round upgrades every module.
TEST(ResourceHygieneTest, SessionSearchesAndUpgradesAgainAndAgain) {
    SKIP_LONG_FORM_UNLESS_SOAKING();
    const int rounds = LongForm() ? kRounds : kShortRounds;
    test::ScopedPortsEnv noPorts("");
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);

    // A single-module device on a terminal, a rack on UDP, and a worksheet for each.
    const SimConfig serialConfig = test::ParsedSimConfig(kSingle);
    const SimConfig udpConfig = test::ParsedSimConfig(kRack);
    SimDevice serialDevice(serialConfig);
    SimDevice udpDevice(udpConfig);
    SimSerialEndpoint serial(&serialDevice);
    SimUdpEndpoint udp(&udpDevice, "127.0.0.2", kPort + 1);
    std::string error;
    ASSERT_TRUE(serial.Start(&error)) << error;
    ASSERT_TRUE(udp.Start(&error)) << error;
    test::ScopedPortsEnv ports("COM1=" + serial.SlavePath());

    test::TempDir dir("quorvane-hygiene");
    SimUpgradeFileLayout layout;
    layout.blockSizeByte = 2;
    layout.codeBytes = 5 * 32 + 7;
    std::vector<std::vector<uint8_t>> serialFiles;
    std::vector<std::vector<uint8_t>> udpFiles;
    const struct {
        const SimConfig& config;
        std::vector<std::vector<uint8_t>>& files;
        std::string worksheet;
    } sides[] = {{serialConfig, serialFiles,
                  "Port Setting=COM1\r\nBaud Rate=115.2K\r\nRetry Count=1\r\nRetry "
                  "Interval=50\r\n"},
                 {udpConfig, udpFiles, "Retry Count=1\r\nRetry Interval=50\r\n"}};
    std::string worksheets[2];
    for (int s = 0; s < 2; ++s) {
        worksheets[s] = sides[s].worksheet;
        for (const SimModule& module : sides[s].config.modules) {
            sides[s].files.push_back(MakeUpgradeFile(module, layout));
            const std::string name = UpgradeFileNameFor(module);
            ASSERT_TRUE(dir.WriteFile(name, sides[s].files.back()));
            worksheets[s] += "Data File=" + dir.PathOf(name) + "\r\n";
        }
        ASSERT_TRUE(dir.WriteFile("side" + std::to_string(s) + ".uws", worksheets[s]));
    }

    CMessageLoop loop;
    test::RoadOwner owner;
    LoopWindow window(loop, owner);
    test::RecordingView view;
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Standard, view);
    auto road = std::make_unique<CStandardRoad>(*session, window);
    owner.SetRoad(road.get());

    Resources base;
    for (int round = 0; round < rounds + 2; ++round) {
        // Two rounds first, one on each link, so that everything made once for the session's
        // life is in the base count.
        if (round == 2) {
            session->CloseLinks();
            base = SettledAt(Now());
        }
        const int s = round % 2;
        SimDevice& device = s == 0 ? serialDevice : udpDevice;
        owner.Clear();
        view.Clear();
        const test::RoadOutcome outcome = test::DriveStandardRoad(
            loop, *session, *road, dir.PathOf("side" + std::to_string(s) + ".uws"), kPort + 1,
            60000);
        ASSERT_TRUE(outcome.upgraded) << "round " << round;
        ASSERT_EQ(outcome.jobResult, 0) << "round " << round;
        const std::vector<std::vector<uint8_t>>& files = sides[s].files;
        ASSERT_EQ(session->Matches().count, static_cast<int>(files.size()));
        for (size_t m = 0; m < files.size(); ++m) {
            std::string verdict;
            EXPECT_TRUE(ImageVerdict(device.Image(static_cast<int>(m)), files[m], "file", &verdict))
                << "round " << round << ": " << verdict;
        }
    }
    session->CloseLinks();
    const Resources after = SettledAt(base);
    EXPECT_EQ(after.descriptors, base.descriptors);
    EXPECT_EQ(after.threads, base.threads);
    owner.SetRoad(nullptr);
    road.reset();
    session.reset();
    unsetenv("QUORVANE_LOCAL_ADDRESS");
}

}  // namespace
}  // namespace quorvane
