#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "discovery/CDeviceSearch.h"
#include "discovery/DiscoveryTables.h"
#include "files/WorksheetSettings.h"
#include "link/CUdpLink.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/ChildProcess.h"
#include "support/FakeWindow.h"
#include "support/NetNamespaceRig.h"
#include "support/SearchDone.h"
#include "support/TempDir.h"
#include "support/TextLines.h"

// A device that first needs an address, found, given one and identified by the whole device
// search, in process and through quorvane-cli, on a subnet of the test's own (NetNamespaceRig):
// the search and its sockets in "pc", the simulated device in "dev".

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

constexpr int kPort = 20822;
// The product's own first reply time-out (also every echo request's wait) and retry count: a
// device that takes its address silently must be confirmed within them.
constexpr int kTimeoutMs = kDefaultRetryInterval;
constexpr int kRetries = kDefaultRetryCount;
constexpr int kCliTimeoutMs = 60000;

// The device side answers at .2 (the device's own address until it takes another), .3 and .5;
// the PC answers at .1. The first vacant address is .4.
const std::set<int> kOccupied = {2, 3, 5};
constexpr const char* kFirstVacant = "10.200.0.4";
constexpr const char* kTyped = "10.200.0.77";

constexpr const char* kDevice = R"(
[device]
name=Lab device
kind=0
net_flags=1
[module]
model=QV-100
hardware=IOB
version=V12R034
upgrade_version=U01R000
cpu=M68K
)";

constexpr const char* kSearching = "> Searching for devices ...";
constexpr const char* kModuleRow = "QV-100 (IOB)\t000\tVer 1.2.034\tM68K";

constexpr uint8_t EN = REQ_ENUMERATE;
constexpr uint8_t CM = REQ_CHOOSE_MASTER;
constexpr uint8_t IP = REQ_SET_IP;
constexpr uint8_t DI = REQ_GET_DEVICE_INFO;

class SearchNetTest : public NetNamespaceRig {
protected:
    void SetUp() override {
        NetNamespaceRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(Occupy(kOccupied));
        SimConfig config;
        std::string error;
        ASSERT_TRUE(SimConfig::Parse(kDevice, &config, &error)) << error;
        simDevice_.emplace(config);
        endpoint_.emplace(&*simDevice_, kDevAddress, kPort);
        ASSERT_TRUE(StartDevice(*endpoint_, &error)) << error;
    }

    void TearDown() override {
        if (endpoint_) {
            endpoint_->Stop();
        }
        NetNamespaceRig::TearDown();
    }

    // The request types the device heard, in order.
    std::vector<uint8_t> Heard() const {
        std::vector<uint8_t> types;
        for (const SimReceivedFrame& frame : simDevice_->Received()) {
            types.push_back(frame.bytes.size() > 2 ? frame.bytes[2] : 0);
        }
        return types;
    }

    // The address the device accepted by Set IP Address; empty when it accepted none.
    std::string Accepted() const {
        uint8_t taken[4] = {};
        if (!simDevice_->AssignedAddress(taken)) {
            return {};
        }
        uint32_t address = 0;
        std::memcpy(&address, taken, sizeof address);
        return Dotted(address);
    }

    // The device took the address on its interface and now answers there; nothing it was sent
    // by unicast went unanswered, so nothing was sent to it by unicast before it had an address.
    void ExpectDeviceMovedTo(const std::string& address) {
        EXPECT_EQ(Accepted(), address);
        EXPECT_EQ(endpoint_->Address(), address);
        EXPECT_EQ(endpoint_->IgnoredCount(), 0u);
        endpoint_->Stop();
        EXPECT_TRUE(ipFailures_.empty()) << ipFailures_.front();
    }

    std::optional<SimDevice> simDevice_;
    std::optional<SimUdpEndpoint> endpoint_;
};

struct AddressCase {
    const char* name;
    const char* typed;     // the address given to the search, empty: find one
    const char* expected;  // the address the device ends at
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) {
    return out << c.name;
}

const AddressCase kAddressCases[] = {
    {"FirstVacant", "", kFirstVacant},
    {"Typed", kTyped, kTyped},
};

std::string CaseName(const ::testing::TestParamInfo<AddressCase>& c) {
    return c.param.name;
}

// ---- The device search on the datagram link -----------------------------------------------

class DeviceSearchNetTest : public SearchNetTest,
                            public ::testing::WithParamInterface<AddressCase> {
protected:
    // One search to its end; the EventKind::DiscoveryDone result, -1 when there was none.
    int Search(const std::string& typed) {
        link_.ClearEnumerate();
        if (!search_.StartSearch(false, &owner_, nullptr, &link_, kPort, kTimeoutMs, kRetries,
                                 false, typed, &devices_, &modules_, &infos_)) {
            return -1;
        }
        return AwaitSearchDone(search_, owner_);
    }

    // Declared so that the search ends before the link closes and the area outlives the link.
    ReplyArea area_;
    CUdpLink link_;
    FakeWindow owner_;
    DeviceTable devices_;
    ModuleAddressTable modules_;
    ModuleTable infos_;
    CDeviceSearch search_;
};

TEST_P(DeviceSearchNetTest, DeviceWithoutAddressIsGivenOneAndIdentifiedThere) {
    // Created by this thread, which is in "pc": the link's socket and, from StartSearch, the
    // search thread with its echo socket live there.
    link_.SetReplyArea(&area_);
    ASSERT_TRUE(link_.Open());
    ASSERT_EQ(link_.LocalAddress(), kPcAddress);
    const std::string expected = GetParam().expected;

    ASSERT_EQ(Search(GetParam().typed), 1) << ::testing::PrintToString(owner_.StatusLines());

    ASSERT_EQ(devices_.count, 1);
    EXPECT_STREQ(devices_[0].name, "Lab device");
    EXPECT_EQ(devices_[0].NetworkMode(), 1);
    EXPECT_EQ(devices_[0].address, expected);
    EXPECT_EQ(search_.GetSelected(), 0);
    ASSERT_EQ(modules_.count, 1);
    EXPECT_EQ(modules_[0].mid[0], 0);
    ASSERT_EQ(infos_.count, 1);
    EXPECT_STREQ(infos_[0].model, "QV-100");
    EXPECT_STREQ(infos_[0].hwModule, "IOB");
    // The sender of the module's information reply: the device answered from its new address
    // (and from the port it answers from, not the device port).
    EXPECT_EQ(infos_[0].address, expected);
    EXPECT_EQ(infos_[0].port, endpoint_->AnswerPort());
    EXPECT_EQ(owner_.StatusLines(), Lines{kSearching});
    // A single module: no module-ID request; the information request after the address.
    EXPECT_EQ(Heard(), (std::vector<uint8_t>{EN, EN, EN, CM, IP, DI}));
    link_.Close();
    ExpectDeviceMovedTo(expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, DeviceSearchNetTest, ::testing::ValuesIn(kAddressCases),
                         CaseName);

// ---- quorvane-cli search ------------------------------------------------------------------

class CliSearchNetTest : public SearchNetTest {
protected:
    // One run of the tool to its end, forked from this thread and so begun in "pc" (checked
    // while it runs), with the PC's address named as on a PC of several interfaces.
    ProcessResult RunSearch(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"search", "--ethernet"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ChildProcess::Env env = {{"QUORVANE_LOCAL_ADDRESS", std::string(kPcAddress)},
                                       {"QUORVANE_PORTS", std::string()}};
        ChildProcess cli;
        if (!cli.Start(QUORVANE_CLI_PATH, args, env, dir_.Path())) {
            ADD_FAILURE() << "quorvane-cli could not be started";
            return {};
        }
        EXPECT_TRUE(pc_.Holds(cli.Pid())) << "quorvane-cli is not in the pc namespace";
        ProcessResult result = cli.Finish(kCliTimeoutMs);
        EXPECT_FALSE(result.timedOut)
            << "quorvane-cli did not end within " << kCliTimeoutMs << " ms";
        return result;
    }

    TempDir dir_;
};

class CliSearchAddressTest : public CliSearchNetTest,
                             public ::testing::WithParamInterface<AddressCase> {};

TEST_P(CliSearchAddressTest, ListsTheModuleOfADeviceGivenAnAddress) {
    std::vector<std::string> extra;
    if (*GetParam().typed != '\0') {
        extra = {"--ip", GetParam().typed};
    }

    const ProcessResult result = RunSearch(extra);

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(SplitLines(result.out, "\n"), (Lines{kSearching, kModuleRow}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Heard(), (std::vector<uint8_t>{EN, EN, EN, CM, IP, DI}));
    ExpectDeviceMovedTo(GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, CliSearchAddressTest, ::testing::ValuesIn(kAddressCases),
                         CaseName);

struct RefusedCase {
    const char* name;
    std::string typed;
    std::string line;  // the status line and the log's only line
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

class CliSearchRefusedTest : public CliSearchNetTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CliSearchRefusedTest, TypedAddressRefusedEndsTheSearchWithoutModules) {
    const ProcessResult result = RunSearch({"--ip", GetParam().typed});

    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(SplitLines(result.out, "\n"), (Lines{kSearching, GetParam().line}));
    EXPECT_EQ(Heard(), (std::vector<uint8_t>{EN, EN, EN, CM}));
    EXPECT_EQ(Accepted(), "");
    EXPECT_EQ(endpoint_->Address(), kDevAddress);
    EXPECT_EQ(dir_.ReadFile("Vantorillog.txt"), GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Typed, CliSearchRefusedTest,
    ::testing::Values(RefusedCase{"InUse", InSubnet(3),
                                  "> IP address 10.200.0.3 is being used by another device"},
                      RefusedCase{"Blank", "0.0.0.0", "> IP address can't be blank"},
                      RefusedCase{"Broadcast", "255.255.255.255",
                                  "> IP address 255.255.255.255 is not valid"}),
    [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace quorvane::test
