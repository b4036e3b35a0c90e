#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DiscoveryTables.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "files/WorksheetSettings.h"
#include "link/CUdpLink.h"
#include "protocol/FrameType.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/FakeWindow.h"
#include "support/FreeUdpPort.h"
#include "support/LoopOwner.h"
#include "support/ParsedSimConfig.h"
#include "support/RecordingEvents.h"
#include "support/ScopedEnv.h"
#include "support/SimSerialRig.h"
#include "support/UfdBuilder.h"
#include "upgrade/CUpgradeJob.h"

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

constexpr int kL = 2;
constexpr int kRunLimitMs = 60000;

// A rack of three modules. Their firmware is older than the files, so nothing is asked.
const char* const kRack =
    "[device]\nname=Rack\nkind=2\naddress_length=2\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-2\nmodel=QV-200\nhardware=AD4\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-3\nmodel=QV-300\nhardware=DO2\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n";

struct RackModule {
    uint8_t mid[kL];
    const char* model;
    const char* hardware;
};
const RackModule kModules[] = {
    {{1, 1}, "QV-100", "IO8"}, {{1, 2}, "QV-200", "AD4"}, {{1, 3}, "QV-300", "DO2"}};

struct RackFile {
    uint8_t blockSizeByte;
    size_t codeSize;
    int packets;  // (64 + code + 2 - 66) / (byte x 16)
};
// Module i gets file i: three packets and a remainder that is not sent, four 32-byte packets,
// and a code shorter than one block (no packet at all).
const RackFile kFiles[] = {{1, 53, 3}, {2, 128, 4}, {1, 10, 0}};

template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

std::string MidOf(const uint8_t* mid) {
    char text[16];
    std::snprintf(text, sizeof text, "%d-%d", mid[0], mid[1]);
    return text;
}

// A received request as "type address", with the packet number for code requests.
std::string Describe(const Frame& frame) {
    if (frame.size() < 3 + kL) {
        return "short frame";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02X %s", frame[2], MidOf(&frame[3]).c_str());
    std::string out = text;
    if (frame[2] == REQ_UPGRADE_CODE && frame.size() >= 5 + kL) {
        out += " #" + std::to_string(frame[3 + kL] * 256 + frame[4 + kL]);
    }
    return out;
}

// The requests an upgrade of module i sends when all goes well.
Lines RequestsOf(int i) {
    const std::string mid = MidOf(kModules[i].mid);
    Lines out{"A0 " + mid, "A2 " + mid};
    for (int p = 0; p < kFiles[i].packets; ++p) {
        out.push_back("A3 " + mid + " #" + std::to_string(p));
    }
    out.push_back("A4 " + mid);
    return out;
}

struct SimCase {
    const char* name;
    bool coded;
    uint8_t protoByte;
    const char* script;  // appended to the rack's description
    int failingModule;   // -1: none; else its connection is refused
    bool allDone;        // All Upgrades Done is sent
    int result;
    Lines lines;  // every line the owner is sent
};

void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.name;
}

const SimCase kCases[] = {
    {"ShortNamesAllDone",
     false,
     0x00,  // retry after the pass, All Upgrades Done when every entry is done
     "",
     -1,
     true,
     0,
     {"> Module IO8 : 001-001 is upgrading ...", "> Module IO8 : 001-001 upgrade succeeded",
      "> Module AD4 : 001-002 is upgrading ...", "> Module AD4 : 001-002 upgrade succeeded",
      "> Module DO2 : 001-003 is upgrading ...", "> Module DO2 : 001-003 upgrade succeeded"}},
    {"CodedLongNamesNoCompletion",
     true,
     0xB0,  // single pass, long names, never All Upgrades Done
     "",
     -1,
     false,
     0,
     {"> Upgrading device QV-100 (IO8) : 001-001 ...",
      "> Upgrading device QV-100 (IO8) : 001-001: OK",
      "> Upgrading device QV-200 (AD4) : 001-002 ...",
      "> Upgrading device QV-200 (AD4) : 001-002: OK",
      "> Upgrading device QV-300 (DO2) : 001-003 ...",
      "> Upgrading device QV-300 (DO2) : 001-003: OK"}},
    {"RefusedConnectionFailsOneModule",
     true,
     0x88,  // single pass, All Upgrades Done when at least one entry is done
     "[script connect]\nstatus=0\n[script connect]\nstatus=0x41\n",
     1,
     true,
     1,
     // In coded style the refusal leaves the status message's number as the code.
     {"> Upgrading device IO8 : 001-001 ...", "> Upgrading device IO8 : 001-001: OK",
      "> Upgrading device AD4 : 001-002 ...",
      "> Upgrading device AD4 : 001-002: failed (code: 4610)",
      "> Upgrading device DO2 : 001-003 ...", "> Upgrading device DO2 : 001-003: OK"}},
};

// File i of the rack as Load & Test and the pairing leave it: its contents read, matched.
FileRecord MatchedFile(int i, const Frame& bytes) {
    FileRecord file;
    file.name = "m" + std::to_string(i) + ".ufd";
    file.path = "/nowhere/" + file.name;
    file.SetHeaderFields(bytes.data());
    file.size = static_cast<int32_t>(bytes.size());
    file.contents = bytes;
    file.state = FileMatched;
    return file;
}

// Module i of the rack as the search identifies it: its model and hardware, firmware older
// than the files'.
ModuleInfo IdentifiedModule(int i) {
    ModuleInfo module;
    std::memcpy(module.mid, kModules[i].mid, kL);
    module.addressLength = kL;
    module.deviceKind = 2;
    Put(module.model, kModules[i].model);
    Put(module.hwModule, kModules[i].hardware);
    Put(module.fwVersion, "V11");
    Put(module.fwRelease, "R000");
    return module;
}

ModuleAddress RackAddress(int i) {
    ModuleAddress address;
    std::memcpy(address.mid, kModules[i].mid, kL);
    return address;
}

class UpgradeJobSimTest : public ::testing::TestWithParam<SimCase> {
protected:
    // The session's tables as a search and the pairing would have left them: module i is paired
    // with file i, the entries made in reverse order so that the upgrade order differs.
    void FillTables() {
        for (int i = 0; i < 3; ++i) {
            const RackFile& setup = kFiles[i];
            const Frame bytes = UfdBuilder()
                                    .Model(kModules[i].model)
                                    .HwModule(kModules[i].hardware)
                                    .FwVersion("V12")
                                    .BlockSizeByte(setup.blockSizeByte)
                                    .CodeSize(setup.codeSize)
                                    .Bytes();
            ASSERT_TRUE(files.Add(MatchedFile(i, bytes)));
            fileBytes.push_back(bytes);
            ASSERT_TRUE(modules.Add(IdentifiedModule(i)));
            ASSERT_TRUE(order.Add(RackAddress(i)));
        }
        for (int i = 2; i >= 0; --i) {
            ASSERT_TRUE(matches.Add(MatchEntry{i, i, RowMatched}));
        }
    }

    UpgradeJobParams Params(const SimCase& c) {
        UpgradeJobParams params;
        params.codedMessages = c.coded;
        params.ownerWindow = &owner;
        params.serialLink = &rig.Link();
        params.useSerial = true;
        params.replyTimeoutMs = 100;
        params.retryCount = 3;
        params.kind = 2;
        params.protoByte = c.protoByte;
        params.files = &files;
        params.upgradeOrder = &order;
        params.modules = &modules;
        params.matches = &matches;
        return params;
    }

    // Declared first, so that the job ends before the link closes and the simulator stops.
    SimSerialRig rig;
    FileTable files;
    ModuleAddressTable order;
    ModuleTable modules;
    MatchTable matches;
    std::vector<Frame> fileBytes;
    FakeWindow owner;
    CUpgradeJob job;
};

TEST_P(UpgradeJobSimTest, UpgradesEveryModuleOfARackOverASerialLine) {
    const SimCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(rig.Serve(std::string(kRack) + c.script, 115200, kL));
    ASSERT_NO_FATAL_FAILURE(FillTables());

    ASSERT_TRUE(job.Start(Params(c)));
    for (int waited = 0; job.IsRunning() && waited < kRunLimitMs; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (job.IsRunning()) {
        job.Cancel();
        job.Join();
        FAIL() << "the run did not end";
    }
    job.Join();

    // The requests, in upgrade order (module 1-1 is entry 2, 1-3 entry 0).
    Lines expected;
    for (int i = 0; i < 3; ++i) {
        if (i == c.failingModule) {
            expected.push_back("A0 " + MidOf(kModules[i].mid));
        } else {
            const Lines requests = RequestsOf(i);
            expected.insert(expected.end(), requests.begin(), requests.end());
        }
    }
    if (c.allDone) {
        expected.push_back("A5 255-255");
    }
    Lines received;
    for (const SimReceivedFrame& frame : rig.Device().Received()) {
        EXPECT_TRUE(frame.checksumOk) << Describe(frame.bytes);
        received.push_back(Describe(frame.bytes));
    }
    EXPECT_EQ(received, expected);

    // Every upgraded module holds exactly its file's header and whole blocks.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(MidOf(kModules[i].mid));
        const SimImage image = rig.Device().Image(i);
        if (i == c.failingModule) {
            EXPECT_FALSE(image.HasHeader());
            continue;
        }
        EXPECT_TRUE(image.Matches(fileBytes[static_cast<size_t>(i)]));
        EXPECT_EQ(image.Blocks(), kFiles[i].packets);
        EXPECT_EQ(image.Refused(), 0);
    }

    const std::vector<FakeWindow::Event> messages = owner.Events();
    std::vector<int> ranges;
    int steps = 0;
    for (const FakeWindow::Event& m : messages) {
        if (m.kind == EventKind::ProgressRange && m.value != 0) {
            ranges.push_back(m.value);
        } else if (m.kind == EventKind::ProgressStep) {
            ++steps;
        }
    }
    std::vector<int> expectedRanges;
    int expectedSteps = 0;
    for (int i = 0; i < 3; ++i) {
        expectedRanges.push_back(kFiles[i].packets + 3);
        // A module refused at its Connection Request only gets the step after the version check.
        expectedSteps += i == c.failingModule ? 1 : kFiles[i].packets + 3;
    }
    EXPECT_EQ(ranges, expectedRanges);
    EXPECT_EQ(steps, expectedSteps);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, EventKind::UpgradeDone);
    EXPECT_EQ(messages.back().value, c.result);
    EXPECT_EQ(job.JobResult(), c.result);
    EXPECT_EQ(job.DoneCount(), c.failingModule < 0 ? 3 : 2);
    EXPECT_TRUE(owner.Boxes().empty());

    for (int e = 0; e < 3; ++e) {
        const int module = 2 - e;
        EXPECT_EQ(matches[e].state, module == c.failingModule ? RowFailed : RowSucceeded);
    }
    EXPECT_EQ(owner.StatusLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Rack, UpgradeJobSimTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SimCase>& p) {
                             return std::string(p.param.name);
                         });

// The first two modules of the rack behind the datagram link, on 127.0.0.2 in the test's own
// namespace; the link binds 127.0.0.1 and has been opened afresh, as a worksheet load leaves it
// between the search and the upgrade: it knows no peer.
class UpgradeJobUdpTest : public ::testing::Test {
protected:
    static constexpr int kCodePackets[2] = {40, 3};

    void Serve(const std::string& deviceExtra, uint8_t netFlags) {
        std::string description =
            "[device]\nname=Rack\nkind=2\naddress_length=2\nnet_flags=" + std::to_string(netFlags) +
            "\n" + deviceExtra;
        for (int i = 0; i < 2; ++i) {
            description += std::string("[module]\nmid=") + MidOf(kModules[i].mid) +
                           "\nmodel=" + kModules[i].model + "\nhardware=" + kModules[i].hardware +
                           "\nversion=V11R000\nupgrade_version=U01R000\n";
        }
        ASSERT_NE(port_, 0);
        device_ = std::make_unique<SimDevice>(ParsedSimConfig(description));
        endpoint_ = std::make_unique<SimUdpEndpoint>(device_.get(), "127.0.0.2", port_);
        std::string error;
        ASSERT_TRUE(endpoint_->Start(&error)) << error;
        ASSERT_TRUE(link_.Open());
        link_.SetReplyArea(&area_);
        link_.SetAddressLength(kL);
        ASSERT_EQ(link_.Peer(), "");

        for (int i = 0; i < 2; ++i) {
            const Frame bytes = UfdBuilder()
                                    .Model(kModules[i].model)
                                    .HwModule(kModules[i].hardware)
                                    .FwVersion("V12")
                                    .CodeSize(static_cast<size_t>(kCodePackets[i]) * 16)
                                    .Bytes();
            ASSERT_TRUE(files_.Add(MatchedFile(i, bytes)));
            fileBytes_.push_back(bytes);
            ModuleInfo module = IdentifiedModule(i);
            module.address = "127.0.0.2";
            ASSERT_TRUE(modules_.Add(module));
            ASSERT_TRUE(order_.Add(RackAddress(i)));
            ASSERT_TRUE(matches_.Add(MatchEntry{i, i, RowMatched}));
        }
    }

    UpgradeJobParams Params(Window& owner, uint8_t netFlags) {
        UpgradeJobParams params;
        params.ownerWindow = &owner;
        params.datagramLink = &link_;
        params.useSerial = false;
        params.udpPort = port_;
        params.netFlags = netFlags;
        params.replyTimeoutMs = kDefaultRetryInterval;
        params.retryCount = kDefaultRetryCount;
        params.kind = 2;
        params.protoByte = 0x90;  // single pass, never All Upgrades Done
        params.files = &files_;
        params.upgradeOrder = &order_;
        params.modules = &modules_;
        params.matches = &matches_;
        return params;
    }

    ScopedEnv localAddress_{"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"};
    const int port_ = FreeUdpPort();
    std::unique_ptr<SimDevice> device_;
    std::unique_ptr<SimUdpEndpoint> endpoint_;
    ReplyArea area_;
    CUdpLink link_;
    FileTable files_;
    ModuleAddressTable order_;
    ModuleTable modules_;
    MatchTable matches_;
    std::vector<Frame> fileBytes_;
    // Declared last, so that the job ends before the link closes and the simulator stops.
    CUpgradeJob job_;
};

// A device that hears only broadcasts never draws the unicast that would make it the link's
// peer; another host answers every code packet "accepted" ahead of the device, which answers
// none. The forger's word must not make an upgrade.
TEST_F(UpgradeJobUdpTest, AcceptsForgedForABroadcastOnlyDeviceAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Serve("spoof_from=127.0.0.9\n[script code]\nsilent=1\ntimes=0\n", 2));
    FakeWindow owner;
    UpgradeJobParams params = Params(owner, 2);
    // No retries: one unanswered packet shows whose word was taken.
    params.retryCount = 0;
    matches_.count = 1;
    ASSERT_TRUE(job_.Start(params));
    for (int waited = 0; job_.IsRunning() && waited < kRunLimitMs; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(job_.IsRunning()) << "the run did not end";
    job_.Join();

    EXPECT_EQ(job_.JobResult(), 1);
    EXPECT_EQ(matches_[0].state, RowFailed);
    EXPECT_FALSE(device_->Image(0).Matches(fileBytes_[0]));
    EXPECT_EQ(link_.Peer(), "127.0.0.2");
    EXPECT_GT(link_.ForeignDropCount(), 0);
}

// The owner is a message loop on the test's thread, as on the command line; the job's progress
// steps reach it without a round trip each, and what its handler sees is in the job's order.
TEST_F(UpgradeJobUdpTest, TheOwnerSeesEveryStepInItsPlace) {
    ASSERT_NO_FATAL_FAILURE(Serve("", 0));
    // What the owner's handler sees, in the order it sees it.
    struct Seen : RecordingEvents {
        std::string seen;
        void Record(std::string line) override {
            if (line == "ProgressStep") {
                seen += '.';
            } else if (line.rfind("StatusText ", 0) == 0) {
                seen += "[" + line.substr(std::string("StatusText 0 ").size()) + "]";
            } else if (line.rfind("ModuleSucceeded", 0) == 0) {
                seen += "<ok>";
            } else if (line.rfind("UpgradeDone", 0) == 0) {
                seen += "<done>";
            }
        }
    } handler;
    LoopOwner owner;
    owner.ForwardTo(&handler);
    std::string& seen = handler.seen;
    ASSERT_TRUE(job_.Start(Params(owner.GetWindow(), 0)));
    ASSERT_TRUE(owner.RunUntil([&] { return !job_.IsRunning(); }, kRunLimitMs));
    job_.Join();

    std::string expected;
    for (int i = 0; i < 2; ++i) {
        const std::string name =
            std::string(kModules[i].hardware) + " : " + (i == 0 ? "001-001" : "001-002");
        // A step before the Connection Request, one before the header, one per code packet
        // and one before the Disconnect.
        expected += "[> Module " + name + " is upgrading ...]" +
                    std::string(static_cast<size_t>(kCodePackets[i]) + 3, '.') + "[> Module " +
                    name + " upgrade succeeded]<ok>";
    }
    expected += "<done>";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(job_.JobResult(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(device_->Image(i).Matches(fileBytes_[static_cast<size_t>(i)])) << i;
    }
}

}  // namespace
}  // namespace quorvane::test
