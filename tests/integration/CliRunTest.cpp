// quorvane-cli run, as the built tool, against simulated devices on pseudo-terminals and on UDP:
// its standard output line by line, its exit status, its log, the frames the device was sent
// and the firmware images the device assembled.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/FrameType.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "support/ChildProcess.h"
#include "support/ParsedSimConfig.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TextLines.h"
#include "support/UfdBuilder.h"

#ifndef QUORVANE_CLI_PATH
#error "QUORVANE_CLI_PATH must name the built quorvane-cli"
#endif

namespace quorvane {
namespace {

using test::ChildProcess;
using test::ProcessResult;
using test::PtyPair;
using test::SplitLines;
using test::TempDir;
using test::UfdBuilder;
using test::Without;
using Lines = std::vector<std::string>;
using Env = ChildProcess::Env;

// Generous: a paced transfer takes a few seconds, a sanitizer build on a busy machine longer.
constexpr int kRunLimitMs = 120000;

const char kSearching[] = "> Searching for devices ...";
const char kInterrupted[] = "quorvane-cli: interrupted; cancelling the upgrade";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How often part stands in text.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

Lines LoadAndTestLines(const Lines& files) {
    Lines lines;
    for (const std::string& file : files) {
        lines.push_back("> Loading & Testing file " + file);
        lines.push_back("> File " + file + " passed");
    }
    return lines;
}

// What the tool prints for a run that loads files and then searches: the Load & Test lines,
// the search line, then after.
Lines RunOutput(const Lines& files, const Lines& after) {
    Lines lines = LoadAndTestLines(files);
    lines.push_back(kSearching);
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

std::string Upgrading(const std::string& module) {
    return "> Module " + module + " is upgrading ...";
}
std::string Succeeded(const std::string& module) {
    return "> Module " + module + " upgrade succeeded";
}

// A simulated device and its endpoint, started on construction.
struct Device {
    explicit Device(const std::string& description) : device(test::ParsedSimConfig(description)) {}
    // The endpoints of the derived devices stop before the device goes.
    virtual ~Device() = default;
    // Request types of the upgrade exchanges (Connection Request to All Upgrades Done) the
    // device received, in order, each with the address length's bytes that follow it.
    std::vector<std::string> UpgradeRequests() const {
        std::vector<std::string> requests;
        const int L = device.AddressLength();
        for (const SimReceivedFrame& frame : device.Received()) {
            const uint8_t type = frame.bytes.size() > 2 ? frame.bytes[2] : 0;
            if (type < REQ_CONNECT || type > REQ_ALL_DONE ||
                frame.bytes.size() < static_cast<size_t>(3 + L)) {
                continue;
            }
            std::string text = std::to_string(type - REQ_CONNECT);
            for (int i = 0; i < L; ++i) {
                text += "." + std::to_string(frame.bytes[static_cast<size_t>(3 + i)]);
            }
            requests.push_back(text);
        }
        return requests;
    }
    // A broadcast the tool sent but whose answer it did not wait for (another device answered
    // first) may still be on its way to this device when the tool has ended.
    std::vector<std::string> UpgradeRequestsAfterAWait(size_t count) const {
        std::vector<std::string> requests = UpgradeRequests();
        for (int slice = 0; slice < 200 && requests.size() < count; ++slice) {
            usleep(10 * 1000);
            requests = UpgradeRequests();
        }
        return requests;
    }
    // Code packets received for the module whose address begins with first.
    int CodeFramesFor(uint8_t first, uint8_t second) const {
        int count = 0;
        const int L = device.AddressLength();
        for (const SimReceivedFrame& frame : device.Received()) {
            if (frame.bytes.size() > 5 && frame.bytes[2] == REQ_UPGRADE_CODE &&
                frame.bytes[3] == first && (L < 2 || frame.bytes[4] == second)) {
                ++count;
            }
        }
        return count;
    }
    SimDevice device;
};

struct SerialDevice : Device {
    explicit SerialDevice(const std::string& description) : Device(description), endpoint(&device) {
        std::string error;
        EXPECT_TRUE(endpoint.Start(&error)) << error;
    }
    SimSerialEndpoint endpoint;
};

struct UdpDevice : Device {
    UdpDevice(const std::string& description, const std::string& address)
        : Device(description), endpoint(&device, address) {
        std::string error;
        EXPECT_TRUE(endpoint.Start(&error)) << error;
    }
    SimUdpEndpoint endpoint;
};

// A run over the datagram link always talks to the device port 20822 (a worksheet cannot name
// another), where every broadcast reaches every device listening. Tests of this file that use
// it take turns through this lock, since the test cases run in parallel in one namespace.
class DevicePortLock {
public:
    DevicePortLock() {
        const std::string path =
            (std::filesystem::temp_directory_path() / "quorvane-clirun-udp.lock").string();
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        if (fd_ >= 0) {
            EXPECT_EQ(flock(fd_, LOCK_EX), 0);
        }
    }
    ~DevicePortLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DevicePortLock(const DevicePortLock&) = delete;
    DevicePortLock& operator=(const DevicePortLock&) = delete;

private:
    int fd_ = -1;
};

// Two upgrade files of different modules, and a scratch directory the tool runs in.
class CliRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        // 12 blocks of 32 bytes and 7 bytes that are never sent; 9 blocks of 16 and 3.
        io8_ = UfdBuilder().BlockSizeByte(2).CodeSize(32 * 12 + 7).Bytes();
        ai4_ = UfdBuilder().Model("QV-200").HwModule("AI4").CodeSize(16 * 9 + 3).Bytes();
        ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("io8.ufd"), io8_));
        ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("ai4.ufd"), ai4_));
    }
    std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }

    // A worksheet in the scratch directory: port ("COM2", or empty for Ethernet), baud rate,
    // the files by their relative names, and extra lines (CR LF ended) before them.
    void WriteWorksheet(const std::string& port, const std::string& baud, const Lines& files,
                        const std::string& extra = {}) {
        std::string text = extra;
        if (!port.empty()) {
            text += "Port Setting=" + port + "\r\nBaud Rate=" + baud + "\r\n";
        }
        for (const std::string& file : files) {
            text += "Data File=" + file + "\r\n";
        }
        EXPECT_TRUE(dir_.WriteFile("ws.uws", text));
    }

    // Runs "quorvane-cli run ws.uws" with options in the scratch directory, standard input
    // from /dev/null, the environment changed by env (never a real serial port). during runs
    // every few milliseconds while the tool runs, with its process id.
    ProcessResult RunCli(const Lines& options, const Env& env,
                         const std::function<void(pid_t)>& during = {}) {
        Lines args = {"run", "ws.uws"};
        args.insert(args.end(), options.begin(), options.end());
        ChildProcess cli;
        if (!cli.Start(QUORVANE_CLI_PATH, args, env, dir_.Path())) {
            ADD_FAILURE() << "cannot start " << QUORVANE_CLI_PATH;
            return {};
        }
        std::function<void()> poll;
        if (during) {
            poll = [&] { during(cli.Pid()); };
        }
        const ProcessResult run = cli.Finish(kRunLimitMs, poll);
        if (run.timedOut) {
            ADD_FAILURE() << "quorvane-cli run did not end within " << kRunLimitMs << " ms";
        }
        return run;
    }

    std::string Log() const { return dir_.ReadFile("Vantorillog.txt"); }

    TempDir dir_{"quorvane-clirun"};
    std::vector<uint8_t> io8_;
    std::vector<uint8_t> ai4_;
};

// The modules that io8.ufd and ai4.ufd fit, older, at 1-1 and 1-2.
const std::string kIo8Ai4Modules = R"([module]
mid=1-1
model=QV-100
hardware=IO8
version=V11R000
upgrade_version=U01R000
[module]
mid=1-2
model=QV-200
hardware=AI4
version=V11R000
upgrade_version=U01R000
)";

// Devices for the whole-upgrade cases.
const std::string kRackLongNames = R"([device]
name=Rack
kind=2
address_length=2
protocol=0x20
)" + kIo8Ai4Modules + R"([module]
mid=2-1
model=QV-100
hardware=IO8
version=V10R000
upgrade_version=U01R000
)";

// Named by hardware module and MID alone (kind 3, bit 5 of the protocol byte clear).
const char kRackShortNames[] = R"([device]
name=Short rack
kind=3
address_length=1
[module]
mid=7
model=QV-200
hardware=AI4
version=V11R000
upgrade_version=U01R000
[module]
mid=9
model=QV-100
hardware=IO8
version=V11R000
upgrade_version=U01R000
)";

const char kSingleModule[] = R"([device]
name=Single
kind=0
[module]
model=QV-100
hardware=IO8
version=V11R000
upgrade_version=U01R000
)";

// Every Upgrade Header goes unanswered; retry scheme 2 (a single pass, no retry question).
const std::string kHeaderSilent = R"([device]
name=Deaf rack
kind=2
address_length=2
protocol=0xA0
)" + kIo8Ai4Modules + R"([script header]
silent=1
times=0
)";

// The expected requests of one module's upgrade: Connection Request (0), Upgrade Header (2),
// packets code packets (3), Disconnect (4), each with the module's address.
Lines ModuleRequests(const std::string& address, int packets) {
    Lines requests{"0" + address, "2" + address};
    requests.insert(requests.end(), static_cast<size_t>(packets), "3" + address);
    requests.push_back("4" + address);
    return requests;
}

struct WholeCase {
    const char* what;
    std::string device;
    const char* worksheetExtra;
    bool udp;
    int exitCode;
    Lines out;  // after the Load & Test lines and the search line
    // The upgrade requests exactly; empty: only that each module's begin with its Connection
    // Request and end with its Disconnect, with no code and no All Upgrades Done.
    Lines requests;
    std::vector<int> modulesUpgraded;  // with io8.ufd or ai4.ufd by their model
};

TEST_F(CliRunTest, WholeUpgradesOverEitherLink) {
    const Lines rackLong = {
        Upgrading("QV-100 (IO8) : 001-001"), Succeeded("QV-100 (IO8) : 001-001"),
        Upgrading("QV-200 (AI4) : 001-002"), Succeeded("QV-200 (AI4) : 001-002"),
        Upgrading("QV-100 (IO8) : 002-001"), Succeeded("QV-100 (IO8) : 002-001")};
    Lines rackRequests;
    for (const auto& [address, packets] :
         std::vector<std::pair<std::string, int>>{{".1.1", 12}, {".1.2", 9}, {".2.1", 12}}) {
        const Lines module = ModuleRequests(address, packets);
        rackRequests.insert(rackRequests.end(), module.begin(), module.end());
    }
    // All Upgrades Done, to every module: the device's policy 0 when all succeeded.
    rackRequests.push_back("5.255.255");

    Lines shortRequests = ModuleRequests(".7", 9);
    const Lines second = ModuleRequests(".9", 12);
    shortRequests.insert(shortRequests.end(), second.begin(), second.end());
    shortRequests.push_back("5.255");
    Lines singleRequests = ModuleRequests(".0", 12);
    singleRequests.push_back("5.255");

    const WholeCase cases[] = {
        {"serial, multi-module, long names",
         kRackLongNames,
         "",
         false,
         0,
         rackLong,
         rackRequests,
         {0, 1, 2}},
        {"udp, multi-module, long names",
         kRackLongNames,
         "",
         true,
         0,
         rackLong,
         rackRequests,
         {0, 1, 2}},
        {"serial, short names",
         kRackShortNames,
         "",
         false,
         0,
         {Upgrading("AI4 : 007"), Succeeded("AI4 : 007"), Upgrading("IO8 : 009"),
          Succeeded("IO8 : 009")},
         shortRequests,
         {0, 1}},
        {"udp, single module",
         kSingleModule,
         "",
         true,
         0,
         {Upgrading("QV-100 (IO8) : 000"), Succeeded("QV-100 (IO8) : 000")},
         singleRequests,
         {0}},
        {"serial, every header unanswered",
         kHeaderSilent,
         // Short waits: the failures take every attempt.
         "Retry Count=1\r\nRetry Interval=20\r\n",
         false,
         1,
         {Upgrading("QV-100 (IO8) : 001-001"),
          "> Upgrade file io8.ufd header for device QV-100 (IO8) : 001-001 failure",
          Upgrading("QV-200 (AI4) : 001-002"),
          "> Upgrade file ai4.ufd header for device QV-200 (AI4) : 001-002 failure"},
         {},
         {}},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DevicePortLock> portLock;
        std::unique_ptr<Device> device;
        Env env;
        if (c.udp) {
            portLock = std::make_unique<DevicePortLock>();
            device = std::make_unique<UdpDevice>(c.device, "127.0.0.2");
            env["QUORVANE_LOCAL_ADDRESS"] = "127.0.0.1";
            WriteWorksheet("", "", {"io8.ufd", "ai4.ufd"}, c.worksheetExtra);
        } else {
            auto serial = std::make_unique<SerialDevice>(c.device);
            env["QUORVANE_PORTS"] = "COM1=" + serial->endpoint.SlavePath();
            device = std::move(serial);
            WriteWorksheet("COM1", "115.2K", {"io8.ufd", "ai4.ufd"}, c.worksheetExtra);
        }

        const ProcessResult run = RunCli({"--yes"}, env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const Lines out = RunOutput({"io8.ufd", "ai4.ufd"}, c.out);
        EXPECT_EQ(SplitLines(run.out, "\n"), out);
        EXPECT_EQ(run.err, "");
        // Every line but the search's is logged, with CR LF.
        EXPECT_EQ(SplitLines(Log(), "\r\n"), Without(out, kSearching));
        const Lines requests = device->UpgradeRequests();
        if (!c.requests.empty()) {
            EXPECT_EQ(requests, c.requests);
        } else {
            // The header failures were recovered from, then given up, and each module was
            // sent the Disconnect that follows a failed header.
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.front(), "0.1.1");
            EXPECT_EQ(requests.back(), "4.1.2");
            EXPECT_EQ(std::count(requests.begin(), requests.end(), "4.1.1"), 1);
            EXPECT_EQ(std::count(requests.begin(), requests.end(), "0.1.2"), 1);
            for (const std::string& request : requests) {
                EXPECT_NE(request[0], '3') << "a code packet after a failed header";
                EXPECT_NE(request[0], '5') << "All Upgrades Done after failures (policy 0)";
            }
        }

        const SimConfig& config = device->device.Config();
        for (int m = 0; m < static_cast<int>(config.modules.size()); ++m) {
            const bool upgraded = std::find(c.modulesUpgraded.begin(), c.modulesUpgraded.end(),
                                            m) != c.modulesUpgraded.end();
            const std::vector<uint8_t>& file =
                config.modules[static_cast<size_t>(m)].model == "QV-100" ? io8_ : ai4_;
            EXPECT_EQ(device->device.Image(m).Matches(file), upgraded) << "module " << m;
        }
    }
}

TEST_F(CliRunTest, SelectChoosesAmongSeveralNetworkDevices) {
    const DevicePortLock portLock;
    // The single module answers late, so that the rack is the first name of the list.
    UdpDevice rack(kRackShortNames, "127.0.0.2");
    UdpDevice single(std::string(kSingleModule) + "[script enumerate]\ndelay_ms=300\ntimes=0\n",
                     "127.0.0.3");
    WriteWorksheet("", "", {"io8.ufd", "ai4.ufd"});
    const Env env = {{"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"}};

    ProcessResult run = RunCli({"--yes", "--select", "1"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "  0: Short rack\n  1: Single\n")) << run.err;
    EXPECT_TRUE(single.device.Image(0).Matches(io8_));
    // The rack hears only the All Upgrades Done at the end, which goes out as a broadcast.
    EXPECT_EQ(rack.UpgradeRequestsAfterAWait(1), Lines{"5.255"});

    // Without --select and without a terminal the choice is cancelled: nothing is upgraded.
    run = RunCli({"--yes"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(SplitLines(run.out, "\n").back(), "> No device connected to the network");
    EXPECT_EQ(rack.UpgradeRequests(), Lines{"5.255"});
}

// Another host answers every code packet and the Disconnect with "accepted", ahead of the
// device, which hears them all and answers no code packet: the forger's word must not make an
// upgrade.
TEST_F(CliRunTest, AcceptsForgedByAnotherHostDoNotMakeAnUpgrade) {
    const DevicePortLock portLock;
    UdpDevice single(R"([device]
name=Single
kind=0
spoof_from=127.0.0.9
[module]
model=QV-100
hardware=IO8
version=V11R000
upgrade_version=U01R000
[script code]
silent=1
times=0
)",
                     "127.0.0.2");
    // No retries: one unanswered packet shows whose word was taken, at the default time-out.
    WriteWorksheet("", "", {"io8.ufd", "ai4.ufd"}, "Retry Count=0\r\n");

    const ProcessResult run = RunCli({"--yes"}, {{"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"}});
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_FALSE(Contains(run.out, Succeeded("QV-100 (IO8) : 000"))) << run.out;
    EXPECT_GT(single.CodeFramesFor(0, 0), 0) << "the device heard the code packets";
    EXPECT_FALSE(single.device.Image(0).Matches(io8_));
}

// One module, versions in the module and in the file, and how the questions are answered.
struct QuestionCase {
    const char* what;
    const char* moduleVersion;
    const char* fileVersion;
    Lines options;
    int exitCode;
    Lines out;  // after the Load & Test lines and the search line
    bool upgraded;
    int boxes;  // questions shown on standard error
};

TEST_F(CliRunTest, VersionQuestionsAreAnsweredByTheOptions) {
    const std::string name = "QV-100 (IO8) : 000";
    const std::string notNewer = "> File io8.ufd firmware version is not newer than module " + name;
    const QuestionCase cases[] = {
        {"newer file, no question",
         "V11",
         "V12",
         {"--no"},
         0,
         {Upgrading(name), Succeeded(name)},
         true,
         0},
        // Pairing asks first; with Yes the job asks again before the upgrade.
        {"equal versions, --yes",
         "V12",
         "V12",
         {"--yes"},
         0,
         {notNewer, Upgrading(name), Succeeded(name)},
         true,
         2},
        // Declined at the pairing: nothing is paired, a step of the road failed.
        {"equal versions, --no", "V12", "V12", {"--no"}, 1, {notNewer}, false, 1},
        // Pairing compares ignoring case and finds the file newer; the job compares bytes,
        // asks, and is declined: nothing upgraded.
        {"newer only ignoring case, --no",
         "v11",
         "V12",
         {"--no"},
         2,
         {Upgrading(name), "> Module " + name + " upgrade canceled"},
         false,
         1},
        // The line is still shown; neither the pairing nor the job asks.
        {"equal versions, --no-version-check",
         "V12",
         "V12",
         {"--no", "--no-version-check"},
         0,
         {notNewer, Upgrading(name), Succeeded(name)},
         true,
         0},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string description = kSingleModule;
        description.replace(description.find("V11R000"), 3, c.moduleVersion);
        SerialDevice device(description);
        const std::vector<uint8_t> file =
            UfdBuilder().BlockSizeByte(2).CodeSize(32 * 3).FwVersion(c.fileVersion).Bytes();
        ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("io8.ufd"), file));
        WriteWorksheet("COM1", "115.2K", {"io8.ufd"});

        const ProcessResult run =
            RunCli(c.options, {{"QUORVANE_PORTS", "COM1=" + device.endpoint.SlavePath()}});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(SplitLines(run.out, "\n"), RunOutput({"io8.ufd"}, c.out));
        EXPECT_EQ(device.device.Image(0).Matches(file), c.upgraded);
        EXPECT_EQ(Occurrences(run.err, "[Yes/No]: "), static_cast<size_t>(c.boxes)) << run.err;
    }
}

// A rack on a line paced at 115200 baud, so that a transfer lasts long enough to be cut short.
const std::string kPacedRack = R"([device]
name=Paced rack
kind=2
address_length=2
protocol=0x20
pace=1
)" + kIo8Ai4Modules;

struct InterruptCase {
    const char* what;
    int signal;      // a request to stop: Ctrl-C, kill's default, a closed terminal
    uint8_t module;  // second MID byte of the module whose transfer is interrupted
    int exitCode;
    Lines out;  // after the Load & Test lines and the search line
    bool firstUpgraded;
};

TEST_F(CliRunTest, StopSignalsCancelTheUpgradeAndExitWithTheRunsResult) {
    // 300 packets of 64 bytes each: about two seconds per module at 115200 baud.
    io8_ = UfdBuilder().BlockSizeByte(4).CodeSize(64 * 300).Bytes();
    ai4_ = UfdBuilder().Model("QV-200").HwModule("AI4").BlockSizeByte(4).CodeSize(64 * 300).Bytes();
    ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("io8.ufd"), io8_));
    ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("ai4.ufd"), ai4_));
    const std::string first = "QV-100 (IO8) : 001-001";
    const std::string second = "QV-200 (AI4) : 001-002";
    const InterruptCase cases[] = {
        // Cancelled before any entry ended: nothing upgraded.
        {"Ctrl-C during the first module", SIGINT, 1, 2, {Upgrading(first)}, false},
        {"SIGTERM during the first module", SIGTERM, 1, 2, {Upgrading(first)}, false},
        // A success before the cancel does not make the run a success.
        {"Ctrl-C during the second module",
         SIGINT,
         2,
         1,
         {Upgrading(first), Succeeded(first), Upgrading(second)},
         true},
        {"SIGHUP during the second module",
         SIGHUP,
         2,
         1,
         {Upgrading(first), Succeeded(first), Upgrading(second)},
         true},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.what);
        SerialDevice device(kPacedRack);
        WriteWorksheet("COM1", "115.2K", {"io8.ufd", "ai4.ufd"});
        size_t framesAtInterrupt = 0;
        const ProcessResult run = RunCli(
            {"--yes"}, {{"QUORVANE_PORTS", "COM1=" + device.endpoint.SlavePath()}}, [&](pid_t pid) {
                if (framesAtInterrupt == 0 && device.CodeFramesFor(1, c.module) >= 30) {
                    framesAtInterrupt = device.device.ReceivedCount();
                    kill(pid, c.signal);
                }
            });
        ASSERT_NE(framesAtInterrupt, 0u) << "the transfer ended before the interrupt";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const Lines out = RunOutput({"io8.ufd", "ai4.ufd"}, c.out);
        EXPECT_EQ(SplitLines(run.out, "\n"), out);
        EXPECT_TRUE(Contains(run.err, kInterrupted)) << run.err;

        // The run ended after the attempt under way (a packet or two after the interrupt, which
        // the tool sees between two of the job's messages): the trace ends in the interrupted
        // module's code packets, with no Disconnect and no All Upgrades Done after them.
        const Lines requests = device.UpgradeRequests();
        int trailingCode = 0;
        for (size_t i = requests.size() - 1; i > 0 && requests[i][0] == '3'; --i) {
            ++trailingCode;
        }
        EXPECT_GE(trailingCode, 30);
        EXPECT_LT(device.device.ReceivedCount(), framesAtInterrupt + 4);
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "5.255.255"), 0);
        EXPECT_EQ(device.device.Image(0).Matches(io8_), c.firstUpgraded);
        EXPECT_FALSE(device.device.Image(1).Matches(ai4_));
    }
}

struct DetectionCase {
    const char* what;
    const char* worksheetPort;
    // What COM1 to COM5 are: "device", "silent" (a terminal nobody answers on), "busy" (a
    // second device on a terminal that another program holds), or "" (not in the port list).
    const char* ports[5];
    int exitCode;
    Lines out;  // after the Load & Test lines
    std::string err;
};

TEST_F(CliRunTest, TheSerialPortIsFoundAmongCom1ToCom4) {
    const std::string name = "QV-100 (IO8) : 000";
    const Lines upgraded = {kSearching, Upgrading(name), Succeeded(name)};
    const Lines nothing = {"> No device found on serial port"};
    const DetectionCase cases[] = {
        // The worksheet's port is absent; the load does not fail for it.
        {"absent worksheet port, device on COM3",
         "COM2",
         {"silent", "", "device", "", ""},
         0,
         upgraded,
         ""},
        // A port another program holds is not tried: no box for it, and its device is not used.
        {"busy port skipped, device on COM4",
         "COM1",
         {"busy", "silent", "", "device", ""},
         0,
         upgraded,
         ""},
        {"a device on COM5 is not looked for",
         "COM1",
         {"silent", "", "", "", "device"},
         1,
         nothing,
         ""},
        // Nothing answers: the worksheet's own port is opened again, and it is absent.
        {"nothing answers, worksheet port absent",
         "COM2",
         {"silent", "", "silent", "", ""},
         1,
         {"> No device found on serial port", "> COM2 is not in the port list"},
         "Device COM2 open failure\n\n"},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        SerialDevice device(kSingleModule);
        SerialDevice decoy(kSingleModule);
        std::vector<std::unique_ptr<PtyPair>> silent;
        int held = -1;
        std::string list;
        for (int i = 0; i < 5; ++i) {
            const std::string kind = c.ports[i];
            std::string path;
            if (kind == "device") {
                path = device.endpoint.SlavePath();
            } else if (kind == "busy") {
                path = decoy.endpoint.SlavePath();
                held = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            } else if (kind == "silent") {
                silent.push_back(std::make_unique<PtyPair>());
                ASSERT_TRUE(silent.back()->IsOpen());
                path = silent.back()->SlavePath();
            } else {
                continue;
            }
            list += (list.empty() ? "COM" : ",COM") + std::to_string(i + 1) + "=" + path;
        }
        WriteWorksheet(c.worksheetPort, "115.2K", {"io8.ufd"});
        const ProcessResult run = RunCli({"--yes"}, {{"QUORVANE_PORTS", list}});
        if (held >= 0) {
            close(held);
        }
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        Lines out = LoadAndTestLines({"io8.ufd"});
        out.insert(out.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(SplitLines(run.out, "\n"), out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(device.device.Image(0).Matches(io8_), c.exitCode == 0);
        EXPECT_EQ(decoy.device.ReceivedCount(), 0u);
        // The log holds the run's logged lines: the search's is not one of them.
        EXPECT_EQ(SplitLines(Log(), "\r\n"), Without(out, kSearching));
    }
}

// Retry scheme 0 asks after every pass with failures whether to try again; --yes must not keep
// accepting a question that comes back forever.
TEST_F(CliRunTest, YesStopsAcceptingARetryQuestionThatKeepsComingBack) {
    std::string device = kHeaderSilent;
    device.replace(device.find("protocol=0xA0"), 13, "protocol=0x20");
    SerialDevice serial(device);
    const Env env = {{"QUORVANE_PORTS", "COM1=" + serial.endpoint.SlavePath()}};
    WriteWorksheet("COM1", "115.2K", {"io8.ufd", "ai4.ufd"},
                   "Retry Count=0\r\nRetry Interval=10\r\n");

    const ProcessResult run = RunCli({"--yes"}, env);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string question = "Try upgrading the failed modules again? (Yes/No)\n";
    EXPECT_EQ(Occurrences(run.err, question), 4u) << run.err;
    EXPECT_TRUE(Contains(run.err, "[Yes/No]: No\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "it is declined now so that the run ends")) << run.err;
}

// Numbers a serial line or an exchange cannot use: each road names the line, takes the default
// and upgrades, where data bits of 4 failed the port's open and a retry count of -1 ended
// every exchange before its first attempt.
TEST_F(CliRunTest, WorksheetNumbersOutOfRangeAreNamedAndTheDefaultsUsed) {
    for (const bool wizard : {false, true}) {
        SCOPED_TRACE(wizard ? "wizard" : "standard");
        SerialDevice serial(kSingleModule);
        const Env env = {{"QUORVANE_PORTS", "COM1=" + serial.endpoint.SlavePath()}};
        WriteWorksheet("COM1", "115.2K", {"io8.ufd"}, "Data Bits=4\r\nRetry Count=-1\r\n");

        Lines options = {"--yes"};
        if (wizard) {
            options.push_back("--wizard");
        }
        const ProcessResult run = RunCli(options, env);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The wizard announces its loading first; the worksheet's lines follow in order.
        const Lines out = SplitLines(run.out, "\n");
        const Lines named = {"> Worksheet line 1: Data Bits 4 is outside 5 to 8; 8 is used",
                             "> Worksheet line 2: Retry Count -1 is outside 0 to 5; 3 is used"};
        EXPECT_NE(std::search(out.begin(), out.end(), named.begin(), named.end()), out.end())
            << run.out;
        EXPECT_TRUE(serial.device.Image(0).Matches(io8_));
    }
}

// A rack whose modules all put the same warning on their Connection Request: the question comes
// back once per module, each time after another module's lines, and --yes accepts it every time.
TEST_F(CliRunTest, YesAcceptsAWarningThatEveryModuleOfARackPuts) {
    const std::string rack = kRackLongNames + R"([module]
mid=2-2
model=QV-100
hardware=IO8
version=V10R000
upgrade_version=U01R000
[script connect]
status=0x10
times=0
[script warning]
text=Flash is worn. Continue?
times=0
)";
    SerialDevice serial(rack);
    const Env env = {{"QUORVANE_PORTS", "COM1=" + serial.endpoint.SlavePath()}};
    WriteWorksheet("COM1", "115.2K", {"io8.ufd", "ai4.ufd"});

    const ProcessResult run = RunCli({"--yes", "--no-version-check"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Occurrences(run.err, "< Flash is worn. Continue?\n[Yes/No]: Yes\n"), 4u) << run.err;
    EXPECT_FALSE(Contains(run.err, "[Yes/No]: No")) << run.err;
    EXPECT_EQ(Occurrences(run.out, " upgrade succeeded\n"), 4u) << run.out;
}

}  // namespace
}  // namespace quorvane
