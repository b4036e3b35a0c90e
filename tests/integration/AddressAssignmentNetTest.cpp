#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "discovery/CAddressAssignment.h"
#include "discovery/DeviceEntry.h"
#include "files/WorksheetSettings.h"
#include "link/CUdpLink.h"
#include "platform/ArpTable.h"
#include "platform/IcmpEcho.h"
#include "protocol/ReplyArea.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/FakeWindow.h"
#include "support/NetNamespaceRig.h"
#include "support/ScriptedLink.h"
#include "support/TestWorker.h"

// Address assignment on a real subnet of the test's own (see NetNamespaceRig).

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

constexpr int kPort = 20822;
// The product's own: a device that takes its address silently must be confirmed within it.
constexpr int kEchoTimeoutMs = kDefaultRetryInterval;

class SubnetTest : public NetNamespaceRig {};

// ---- The host services on the subnet ------------------------------------------------------

struct SocketKind {
    const char* name;
    // Lowest and highest group id that may open ICMP datagram sockets. "1 0" is an empty range, so
    // no group may and a raw socket is needed; "0 2147483647" lets every group in.
    const char* pingGroupRange;
    bool pingSocket;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const SocketKind& kind) {
    return out << kind.name;
}

class IcmpEchoNetTest : public SubnetTest, public ::testing::WithParamInterface<SocketKind> {};

TEST_P(IcmpEchoNetTest, AnswersForAddressesInUseOnly) {
    // Has to come before Open(), since the kernel checks the range when the socket is created.
    if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", GetParam().pingGroupRange)) {
        GTEST_SKIP() << "cannot set net.ipv4.ping_group_range here";
    }
    IcmpEcho echo;
    ASSERT_TRUE(echo.Open()) << std::strerror(echo.LastError());
    EXPECT_EQ(echo.IsPingSocket(), GetParam().pingSocket);
    Occupy({2, 3});

    EXPECT_TRUE(echo.Echo(Addr(kPcAddress), kEchoTimeoutMs));
    EXPECT_TRUE(echo.Echo(Addr(kDevAddress), kEchoTimeoutMs));
    EXPECT_TRUE(echo.Echo(Addr("10.200.0.3"), kEchoTimeoutMs));
    EXPECT_FALSE(echo.Echo(Addr("10.200.0.4"), kEchoTimeoutMs));
    // Still answered after a request that went unanswered: a late or stray reply is not taken
    // for the current one, nor does an old one block it.
    EXPECT_TRUE(echo.Echo(Addr("10.200.0.3"), kEchoTimeoutMs));
    // Over loopback a raw socket can receive its own request as well as the reply, so the two must
    // be told apart.
    EXPECT_TRUE(echo.Echo(Addr("127.0.0.1"), kEchoTimeoutMs));

    // The device address answered above, so a failure now comes from the closed socket and not
    // from the network.
    echo.Close();
    EXPECT_FALSE(echo.Echo(Addr(kDevAddress), kEchoTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpEchoNetTest,
                         ::testing::Values(SocketKind{"Raw", "1 0", false},
                                           SocketKind{"Ping", "0 2147483647", true}),
                         [](const ::testing::TestParamInfo<SocketKind>& kind) {
                             return std::string(kind.param.name);
                         });

TEST_F(SubnetTest, ArpTableShowsANeighbourAndForgetsIt) {
    IcmpEcho echo;
    ASSERT_TRUE(echo.Open()) << std::strerror(echo.LastError());
    // The echo makes the kernel resolve the device's hardware address, which is what puts the
    // entry in the table.
    ASSERT_TRUE(echo.Echo(Addr(kDevAddress), kEchoTimeoutMs));
    ArpTable table;
    std::vector<ArpEntry> entries;

    ASSERT_TRUE(table.Read(&entries)) << std::strerror(table.LastError());
    auto isDevice = [](const ArpEntry& entry) {
        return entry.address == Addr(kDevAddress) && entry.device == kPcInterface;
    };
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), isDevice), 1);

    EXPECT_TRUE(table.DeleteEntry(Addr(kDevAddress), kPcInterface));
    // Reads into the same vector on purpose: a count of 0 also requires Read to drop the entries
    // of the earlier call.
    ASSERT_TRUE(table.Read(&entries));
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), isDevice), 0);
}

// ---- Finding a free address ---------------------------------------------------------------

struct OccupiedCase {
    const char* name;
    std::set<int> occupied;  // last octets the device side answers at, besides the PC's .1
    int expectedOctet;
};

std::ostream& operator<<(std::ostream& out, const OccupiedCase& c) {
    return out << c.name;
}

// Both ends are included: Octets(2, 126) holds 125 values. A from above to gives an empty set.
std::set<int> Octets(int from, int to) {
    std::set<int> octets;
    for (int octet = from; octet <= to; ++octet) {
        octets.insert(octet);
    }
    return octets;
}

class VacantNetTest : public SubnetTest, public ::testing::WithParamInterface<OccupiedCase> {};

TEST_P(VacantNetTest, FirstFreeAddressInOrderNeverDot127) {
    Occupy(GetParam().occupied);
    FakeWindow window;
    TestWorker worker(&window);
    CAddressAssignment assignment(worker);

    const uint32_t found = assignment.FindVacantAddress(kEchoTimeoutMs, 0);

    EXPECT_EQ(Dotted(found), InSubnet(GetParam().expectedOctet));
    EXPECT_TRUE(window.StatusLines().empty());
}

// With .2, .3 and .5 taken, the gap at .4 wins over the free .6. With .2 to .126 taken, .127 is
// vacant too but is passed over, so .128 is expected.
INSTANTIATE_TEST_SUITE_P(Subnets, VacantNetTest,
                         ::testing::Values(OccupiedCase{"GapAfterTheDevice", {2, 3, 5}, 4},
                                           OccupiedCase{"LowerHalfTaken", Octets(2, 126), 128}),
                         [](const ::testing::TestParamInfo<OccupiedCase>& c) {
                             return std::string(c.param.name);
                         });

// ---- Assigning ----------------------------------------------------------------------------

TEST_F(SubnetTest, TypedAddressInUseIsRefusedWithoutSetIp) {
    Occupy({2, 3});
    FakeWindow window;
    TestWorker worker(&window);
    CAddressAssignment assignment(worker);
    ReplyArea area;
    ScriptedLink link;
    link.SetReplyArea(&area);
    DeviceEntry device;
    device.netFlags = 1;
    std::strcpy(device.name, "Lab device");

    EXPECT_EQ(assignment.AssignAddress(&window, &link, nullptr, false, device, "10.200.0.3", kPort,
                                       kEchoTimeoutMs, kDefaultRetryCount),
              0);

    EXPECT_EQ(window.LoggedLines(),
              (Lines{"> IP address 10.200.0.3 is being used by another device"}));
    EXPECT_EQ(link.SentCount(), 0);
}

// A simulated device in network mode 1 on the device side, served over the datagram link.
class SimulatedDeviceTest : public SubnetTest {
protected:
    void SetUp() override {
        SubnetTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // checked here before the subnet is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        config_.name = "Lab device";
        config_.netFlags = 1;
        simDevice_.emplace(config_);
        endpoint_.emplace(&*simDevice_, kDevAddress, kPort);
        std::string error;
        ASSERT_TRUE(StartDevice(*endpoint_, &error)) << error;
        link_.SetReplyArea(&area_);
        ASSERT_TRUE(link_.Open());
        ASSERT_EQ(link_.LocalAddress(), kPcAddress);
        // Fills in by hand what AssignAddress needs to know of the device: its mode, current
        // address and port.
        entry_.netFlags = config_.netFlags;
        entry_.address = kDevAddress;
        entry_.port = kPort;
        std::strcpy(entry_.name, config_.name.c_str());
    }

    // Also runs after a skipped or failed SetUp, when endpoint_ may still be empty. The endpoint
    // stops before the base class takes the subnet down.
    void TearDown() override {
        link_.Close();
        if (endpoint_) {
            endpoint_->Stop();
        }
        SubnetTest::TearDown();
    }

    // The empty typed address asks for a vacant one to be found. The result is 1 when the device
    // ends up answering at its new address, 0 otherwise.
    int Assign(int retries) {
        return assignment_.AssignAddress(&window_, &link_, nullptr, false, entry_, "", kPort,
                                         kEchoTimeoutMs, retries);
    }

    // Declaration order matters: members are destroyed in reverse, so the endpoint goes before the
    // device it points to, the link before its reply area, and the assignment before its worker
    // and window.
    SimConfig config_;
    std::optional<SimDevice> simDevice_;
    std::optional<SimUdpEndpoint> endpoint_;
    ReplyArea area_;
    CUdpLink link_;
    FakeWindow window_;
    TestWorker worker_{&window_};
    CAddressAssignment assignment_{worker_};
    DeviceEntry entry_;
};

TEST_F(SimulatedDeviceTest, DeviceTakesTheFirstFreeAddressAndAnswersThere) {
    EXPECT_EQ(Assign(kDefaultRetryCount), 1);

    EXPECT_EQ(entry_.address, "10.200.0.3");
    uint8_t taken[4] = {};
    ASSERT_TRUE(simDevice_->AssignedAddress(taken));
    uint32_t takenAddress = 0;
    std::memcpy(&takenAddress, taken, sizeof takenAddress);
    EXPECT_EQ(Dotted(takenAddress), "10.200.0.3");
    EXPECT_TRUE(window_.StatusLines().empty());
    link_.Close();
    endpoint_->Stop();
    EXPECT_EQ(endpoint_->Address(), "10.200.0.3");
    EXPECT_TRUE(ipFailures_.empty()) << ipFailures_.front();
}

TEST_F(SimulatedDeviceTest, DeviceThatAcceptsButNeverAnswersEchoFailsWith4122) {
    // Nobody adds the accepted address to the device's interface: the device has said yes, but
    // nothing answers there.
    interfaceTakesAddress_ = false;

    EXPECT_EQ(Assign(1), 0);

    EXPECT_EQ(window_.LoggedLines(), (Lines{"> No echo from IP address 10.200.0.3"}));
    uint8_t taken[4] = {};
    // Shows that the device did accept the address, so the 0 above stems from the missing echo and
    // not from a refusal.
    EXPECT_TRUE(simDevice_->AssignedAddress(taken));
}

// Gratuitous ARP requests for an address (sender and target both the address) that reach the
// PC's interface; opened before, read after what should send them.
class AnnouncementCapture {
public:
    AnnouncementCapture() {
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ARP);
        where.sll_ifindex = static_cast<int>(if_nametoindex(kPcInterface));
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~AnnouncementCapture() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    AnnouncementCapture(const AnnouncementCapture&) = delete;
    AnnouncementCapture& operator=(const AnnouncementCapture&) = delete;
    bool IsOpen() const { return fd_ >= 0; }

    // Reads what has arrived, waiting up to waitMs for more after the last packet.
    int CountFor(uint32_t address, int waitMs) {
        int count = 0;
        constexpr int kMaxPackets = 1000;
        for (int i = 0; i < kMaxPackets; ++i) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, waitMs) <= 0) {
                break;
            }
            uint8_t arp[64] = {};
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                recvfrom(fd_, arp, sizeof arp, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 28 || from.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            uint32_t sender = 0;
            uint32_t target = 0;
            std::memcpy(&sender, arp + 14, sizeof sender);
            std::memcpy(&target, arp + 24, sizeof target);
            if (sender == address && target == address) {
                ++count;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
};

class AnnouncingDeviceTest : public SimulatedDeviceTest,
                             public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        config_.announceAddress = GetParam();
        SimulatedDeviceTest::SetUp();
    }
};

// Silent by default, as many devices are; the option announces the address once.
TEST_P(AnnouncingDeviceTest, TakesTheAddressAndAnnouncesItOnlyWhenAsked) {
    AnnouncementCapture capture;
    ASSERT_TRUE(capture.IsOpen()) << std::strerror(errno);

    EXPECT_EQ(Assign(kDefaultRetryCount), 1);

    EXPECT_EQ(capture.CountFor(Addr("10.200.0.3"), 200), GetParam() ? 1 : 0);
    EXPECT_EQ(entry_.address, "10.200.0.3");
}

INSTANTIATE_TEST_SUITE_P(Devices, AnnouncingDeviceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& announces) {
                             return std::string(announces.param ? "Announcing" : "Silent");
                         });

}  // namespace
}  // namespace quorvane::test
