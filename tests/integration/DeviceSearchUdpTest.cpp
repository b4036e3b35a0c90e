#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/CDeviceSearch.h"
#include "link/CUdpLink.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/DatagramSocket.h"
#include "support/FakeWindow.h"
#include "support/ParsedSimConfig.h"
#include "support/ScopedEnv.h"
#include "support/SearchDone.h"

// These tests run inside the suite's own network namespace with only lo up: the link binds
// 127.0.0.1 and every simulated device a 127.0.0.x address of its own, so the broadcasts reach
// nothing but the loopback listeners of this namespace.

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr int kDoneWaitMs = 60000;
constexpr int kTimeoutMs = 100;
constexpr int kRetries = 3;
// Three Enumerate requests 100 ms apart and a wait of 800 ms: an answer this late misses it.
constexpr int kLateMs = 2500;

// A rack of three modules with 2-byte addresses 1-1, 1-2, 1-3 and the given network flags.
std::string RackConfig(const std::string& name, int netFlags, const std::string& extra = "") {
    std::string text = "[device]\nname=" + name +
                       "\nkind=2\naddress_length=2\nnet_flags=" + std::to_string(netFlags) + "\n";
    for (int i = 1; i <= 3; ++i) {
        text += "[module]\nmid=1-" + std::to_string(i) + "\nmodel=" + name + " M" +
                std::to_string(i) + "\nhardware=IOB\nversion=V12R000\nupgrade_version=V12R000\n" +
                "cpu=M68K\n";
    }
    return text + extra;
}

// One simulated device on UDP.
struct UdpDevice {
    UdpDevice(const SimConfig& config, const std::string& address, int port)
        : device(config), endpoint(&device, address, port) {}
    SimDevice device;
    SimUdpEndpoint endpoint;

    // The request types this device heard, in order.
    std::vector<uint8_t> Heard() const {
        std::vector<uint8_t> types;
        for (const SimReceivedFrame& frame : device.Received()) {
            types.push_back(frame.bytes.size() > 2 ? frame.bytes[2] : 0);
        }
        return types;
    }
};

constexpr uint8_t EN = REQ_ENUMERATE;
constexpr uint8_t CM = REQ_CHOOSE_MASTER;
constexpr uint8_t MI = REQ_GET_MODULE_IDS;
constexpr uint8_t DI = REQ_GET_DEVICE_INFO;

class DeviceSearchUdpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(port, 0);
        ASSERT_TRUE(link.Open());
        link.SetReplyArea(&area);
    }

    UdpDevice* AddDevice(const std::string& description, const std::string& address) {
        simulated.push_back(
            std::make_unique<UdpDevice>(ParsedSimConfig(description), address, port));
        std::string error;
        EXPECT_TRUE(simulated.back()->endpoint.Start(&error)) << error;
        return simulated.back().get();
    }

    int Search() {
        link.ClearEnumerate();
        if (!search.StartSearch(false, &owner, nullptr, &link, port, kTimeoutMs, kRetries, false,
                                "", &devices, &modules, &infos)) {
            return -1;
        }
        return AwaitSearchDone(search, owner);
    }

    // The port the device at address answers from.
    int AnswerPort(const std::string& address) const {
        for (const auto& device : simulated) {
            if (device->endpoint.Address() == address) {
                return device->endpoint.AnswerPort();
            }
        }
        return -1;
    }

    // The chosen rack's three modules, each from the rack's own address and the port it answers
    // from.
    void ExpectRackModules(const std::string& name, const std::string& address) {
        ASSERT_EQ(modules.count, 3);
        ASSERT_EQ(infos.count, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(modules[i].mid[0], 1);
            EXPECT_EQ(modules[i].mid[1], i + 1);
            EXPECT_EQ(std::string(infos[i].model), name + " M" + std::to_string(i + 1));
            EXPECT_EQ(infos[i].address, address) << "module " << i;
            EXPECT_EQ(infos[i].port, AnswerPort(address)) << "module " << i;
        }
    }

    // Declared so that the search ends first and the link closes before the devices stop; the
    // area outlives the link that files into it.
    ScopedEnv localAddress{"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"};
    const int port = FreeUdpPort();
    ReplyArea area;
    std::vector<std::unique_ptr<UdpDevice>> simulated;
    CUdpLink link;
    FakeWindow owner;
    DeviceTable devices;
    ModuleAddressTable modules;
    ModuleTable infos;
    CDeviceSearch search;
};

TEST_F(DeviceSearchUdpTest, TwoDevicesAnswerTheBroadcastAndOnlyTheChosenOneIsAskedFurther) {
    UdpDevice* first = AddDevice(RackConfig("Rack A", 0), "127.0.0.2");
    // Rack B answers a moment later, which fixes the order of the list.
    UdpDevice* second = AddDevice(
        RackConfig("Rack B", 0, "[script enumerate]\ndelay_ms=200\ntimes=0\n"), "127.0.0.3");
    owner.QueueMasterChoice({true, 1});
    ASSERT_EQ(Search(), 1);

    ASSERT_EQ(owner.MasterLists().size(), 1u);
    EXPECT_EQ(owner.MasterLists()[0], (Lines{"Rack A", "Rack B"}));
    ASSERT_EQ(devices.count, 2);
    EXPECT_EQ(devices[0].address, "127.0.0.2");
    EXPECT_EQ(devices[1].address, "127.0.0.3");
    EXPECT_EQ(devices[0].port, first->endpoint.AnswerPort());
    EXPECT_EQ(devices[1].port, second->endpoint.AnswerPort());
    EXPECT_NE(devices[0].port, port) << "devices answer from another port than the device port";
    EXPECT_EQ(search.GetSelected(), 1);

    EXPECT_TRUE(second->device.IsChosen());
    EXPECT_FALSE(first->device.IsChosen());
    EXPECT_EQ(first->Heard(), (std::vector<uint8_t>{EN, EN, EN}));
    EXPECT_EQ(second->Heard(), (std::vector<uint8_t>{EN, EN, EN, CM, MI, DI, DI, DI}));
    ExpectRackModules("Rack B", "127.0.0.3");
    EXPECT_EQ(owner.StatusLines(), Lines{"> Searching for devices ..."});
}

TEST_F(DeviceSearchUdpTest, RacksWithIdenticalRecordsAreTwoDevicesShownWithTheirAddresses) {
    // Out of the box both have the same empty name; the second answers later, which fixes the
    // order of the list.
    UdpDevice* first = AddDevice(RackConfig("", 0), "127.0.0.2");
    UdpDevice* second =
        AddDevice(RackConfig("", 0, "[script enumerate]\ndelay_ms=200\ntimes=0\n"), "127.0.0.3");
    owner.QueueMasterChoice({true, 1});
    ASSERT_EQ(Search(), 1);

    ASSERT_EQ(owner.MasterLists().size(), 1u);
    EXPECT_EQ(owner.MasterLists()[0], (Lines{"??? (127.0.0.2)", "??? (127.0.0.3)"}));
    ASSERT_EQ(devices.count, 2);
    EXPECT_STREQ(devices[1].name, "");
    EXPECT_TRUE(second->device.IsChosen());
    EXPECT_FALSE(first->device.IsChosen());
    EXPECT_EQ(first->Heard(), (std::vector<uint8_t>{EN, EN, EN}));
    ASSERT_EQ(infos.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].address, "127.0.0.3") << "module " << i;
    }
}

TEST_F(DeviceSearchUdpTest, AnEnumerateReplyAfterTheWaitIsNotInTheList) {
    AddDevice(RackConfig("Rack A", 0), "127.0.0.2");
    AddDevice(RackConfig("Rack Late", 0,
                         "[script enumerate]\ndelay_ms=" + std::to_string(kLateMs) + "\ntimes=0\n"),
              "127.0.0.3");
    ASSERT_EQ(Search(), 1);

    EXPECT_TRUE(owner.MasterLists().empty()) << "one device in time: no question";
    ASSERT_EQ(devices.count, 1);
    EXPECT_STREQ(devices[0].name, "Rack A");
    ExpectRackModules("Rack A", "127.0.0.2");
    // The late device did answer, only too late: by then the chosen device is the only peer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDoneWaitMs);
    while (link.ForeignDropCount() < 1 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(link.ForeignDropCount(), 1);
    EXPECT_EQ(link.EnumerateCount(), 1);
    EXPECT_EQ(devices.count, 1);
}

struct ModeCase {
    const char* name;
    int netFlags;
};

class DeviceSearchUdpModeTest : public DeviceSearchUdpTest,
                                public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DeviceSearchUdpModeTest, TheDeviceIsReachedAsItsNetworkModeAllows) {
    // The simulated device answers no unicast in mode 2: only broadcasts get through to it.
    UdpDevice* rack = AddDevice(RackConfig("Rack M", GetParam().netFlags), "127.0.0.4");
    ASSERT_EQ(Search(), 1);

    EXPECT_TRUE(rack->device.IsChosen());
    EXPECT_EQ(rack->endpoint.IgnoredCount(), 0u);
    EXPECT_EQ(rack->Heard(), (std::vector<uint8_t>{EN, EN, EN, CM, MI, DI, DI, DI}));
    ExpectRackModules("Rack M", "127.0.0.4");
    EXPECT_EQ(owner.StatusLines(), Lines{"> Searching for devices ..."});
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceSearchUdpModeTest,
                         ::testing::Values(ModeCase{"Unicast", 0}, ModeCase{"BroadcastOnly", 2},
                                           ModeCase{"UnicastWithOtherFlagBits", 0xF0}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quorvane::test
