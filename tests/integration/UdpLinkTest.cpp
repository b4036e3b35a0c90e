#include "link/CUdpLink.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalAddress.h"
#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/DatagramSocket.h"
#include "support/NetNamespaceRig.h"
#include "support/ParsedSimConfig.h"
#include "support/ScopedEnv.h"

// These tests run inside the suite's own network namespace, where lo is the only interface:
// every socket here is bound to 127.0.0.x, and the link is told to bind 127.0.0.1, so a
// broadcast reaches nothing but the loopback listeners of this namespace.

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: loopback answers in microseconds, but sanitizer builds on a busy machine do not.
constexpr int kWaitMs = 5000;
// How long a reply that must not come is waited for.
constexpr int kSilenceMs = 600;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Polls every 2 ms. The condition is tested before the deadline, so it runs at least once even
// with a timeout of 0. It runs on the test's thread while other threads change the state, so it
// has to take whatever locks that state needs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Counts the entries whose names do not start with a dot, or gives -1 if the directory cannot be
// opened. Listing /proc/self/fd also counts the descriptor opendir holds meanwhile, so the result
// is good for comparing two calls rather than as an exact number.
int CountEntries(const char* directory) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// A frame is the magic 'Q' 'V', the type, the body and one checksum byte that Finish adds, so it
// is the body plus 4 bytes: a 10-byte body gives 14.
Frame Reply(uint8_t type, const Bytes& body) {
    return FrameBuilder(type).Add(body.data(), static_cast<int>(body.size())).Finish();
}

// Builds a complete 32-byte record: 3 bytes of magic and type, the name field, four single bytes
// of which the last is netFlags, and the checksum.
Frame EnumerateRecord(const std::string& name, uint8_t netFlags = 0) {
    return FrameBuilder(RPL_ENUMERATE)
        .AddText(name.c_str(), kDeviceNameWidth)
        .Add(2)
        .Add(2)
        .Add(0)
        .Add(netFlags)
        .Finish();
}

// The name starts at byte 3, behind magic and type. The length is bounded by the field width
// because a name that fills the field has no terminating zero.
std::string RecordName(const uint8_t* record) {
    return std::string(reinterpret_cast<const char*>(record + 3),
                       strnlen(reinterpret_cast<const char*>(record + 3), kDeviceNameWidth));
}

// Takes the first part by value, so the caller's bytes stay as they were and can go into several
// frames.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One simulated device on UDP.
struct UdpDevice {
    UdpDevice(const SimConfig& config, const std::string& address, int port)
        : device(config), endpoint(&device, address, port) {}
    // Declared before the endpoint, which keeps a pointer to it: the device is built first and
    // destroyed last, so the endpoint does not outlive what it points to.
    SimDevice device;
    SimUdpEndpoint endpoint;
};

// A multi-module device with 2-byte addresses 1-1, 1-2, 1-3.
std::string RackConfig(const std::string& name, int netFlags = 0, const std::string& extra = "") {
    std::string text = "[device]\nname=" + name +
                       "\nkind=2\naddress_length=2\nnet_flags=" + std::to_string(netFlags) + "\n";
    // Pass 1 writes mid=1-1 and model QV-101, pass 3 writes mid=1-3 and model QV-103. Tests
    // compare module-ID replies with exactly these three addresses.
    for (int i = 1; i <= 3; ++i) {
        text += "[module]\nmid=1-" + std::to_string(i) + "\nmodel=QV-10" + std::to_string(i) +
                "\nhardware=IOB\nversion=V12R000\nupgrade_version=U01R000\ncpu=M68K\n";
    }
    // The extra text goes last so that it can open a section of its own, such as a [script set_ip]
    // block, without splitting the device or module sections.
    return text + extra;
}

// Gives each test an open link that files into its own reply area, and a peer socket that can send
// it hand-made frames. The helpers that read the area lock it themselves; the mutex is not
// recursive, so a test must not call them while holding that lock.
class UdpLinkTest : public ::testing::Test {
protected:
    // Starts with one-byte module addresses. A test whose replies carry two-byte addresses must
    // set the length to 2 before sending them, because the link works out the expected reply
    // length from it.
    void SetUp() override {
        ASSERT_TRUE(link.Open());
        link.SetReplyArea(&area);
        link.SetAddressLength(1);
        ASSERT_TRUE(peer.IsOpen());
    }

    bool Fresh(ReplySlot slot) {
        std::lock_guard<std::mutex> guard(area.lock);
        return area.Slot(slot).fresh;
    }
    int Count() { return link.EnumerateCount(); }
    // Reads the stored sender straight from the area instead of through the link's accessor, so a
    // test can check that the stored entry itself has changed.
    std::string RawSenderAddress(int i) {
        std::lock_guard<std::mutex> guard(area.lock);
        return area.senderAddress[static_cast<size_t>(i)];
    }
    int RawSenderPort(int i) {
        std::lock_guard<std::mutex> guard(area.lock);
        return area.senderPort[static_cast<size_t>(i)];
    }
    // Copies into a buffer of 4096 bytes and shrinks it to the length CopySlot returns, so that
    // comparing the result with a frame checks length and content together.
    Bytes Slot(ReplySlot slot) {
        Bytes out(4096);
        out.resize(static_cast<size_t>(link.CopySlot(slot, out.data(), 4096)));
        return out;
    }

    // Looks up the link's port at each call, so it still reaches the link after a reopen has given
    // it a different port.
    void ToLink(const Bytes& bytes) {
        ASSERT_TRUE(peer.SendTo("127.0.0.1", link.LocalPort(), bytes));
    }
    // Sends a delay-notify reply behind what the peer sent before and waits until it is filed:
    // the link has then handled everything before it (loopback keeps one sender's order). Each
    // marker carries its own delay byte, so no event needs resetting for it.
    void Sync() {
        // Counting starts at 1, so the first marker differs from a zeroed byte. The body is L zero
        // address bytes, the marker and a 0, which makes a frame of 3 + L + 2 + 1 = L + 6 bytes
        // with the marker at byte L + 3. With L = 1 that is 7 bytes and byte 4.
        const auto marker = static_cast<uint8_t>(++syncs_);
        const int L = link.AddressLength();
        ToLink(Reply(RPL_DELAY_NOTIFY, Concat(Bytes(static_cast<size_t>(L), 0), {marker, 0})));
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> guard(area.lock);
            const ReplySlotData& slot = area.Slot(ReplySlot::DelayNotify);
            // A fresh slot alone would not do: it could still hold the marker of an earlier Sync
            // in the same test. The length and the marker byte together identify this one.
            return slot.fresh && slot.length == L + 6 &&
                   slot.bytes[static_cast<size_t>(L) + 3] == marker;
        }));
    }

    // Has to be set before SetUp opens the link, since Open takes the address to bind from this
    // variable.
    ScopedEnv localAddress{"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"};
    // Declared before the link so that it is destroyed after it: the link's receive thread may
    // write here until the link is closed.
    ReplyArea area;
    CUdpLink link;
    DatagramSocket peer{"127.0.0.5"};

private:
    int syncs_ = 0;
};

// --- The PC's own address ---------------------------------------------------------------------

TEST(LocalAddressTest, ConfiguredAddressIsUsedOnlyWhenItNamesOneHost) {
    struct Case {
        const char* configured;
        const char* expected;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"},   {"127.0.0.7", "127.0.0.7"},
        {"", "127.0.0.1"},          {"abc", "127.0.0.1"},
        {"1.2.3", "127.0.0.1"},     {"256.1.1.1", "127.0.0.1"},
        {" 10.1.2.3", "127.0.0.1"}, {"10.1.2.3 ", "127.0.0.1"},
        {"0.0.0.0", "127.0.0.1"},   {"255.255.255.255", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        // With no interface list, a refused setting has just the loopback fallback left, so the
        // result shows directly whether the setting was taken.
        EXPECT_EQ(ChooseLocalIPv4Address(c.configured, nullptr), c.expected) << c.configured;
    }
}

// Uses a hand-built interface list, so the choice does not depend on the interfaces of the machine
// that runs the test.
TEST(LocalAddressTest, FirstUpNonLoopbackIPv4InterfaceIsChosen) {
    auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        return a;
    };
    sockaddr_in loop = v4("127.0.0.1");
    sockaddr_in down = v4("192.168.5.5");
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    sockaddr_in first = v4("10.0.0.7");
    sockaddr_in second = v4("10.0.0.8");
    char lo[] = "lo", eth0[] = "eth0", eth1[] = "eth1", eth2[] = "eth2";
    // In getifaddrs order: loopback, a down interface, one without an address, an IPv6 entry,
    // then the two candidates.
    ifaddrs e6{nullptr, eth2, IFF_UP, reinterpret_cast<sockaddr*>(&second), nullptr, {}, nullptr};
    ifaddrs e5{&e6, eth1, IFF_UP, reinterpret_cast<sockaddr*>(&first), nullptr, {}, nullptr};
    // The same interface name appears with an IPv6 address first and an IPv4 address after it, so
    // the search has to pass over single entries, not whole interfaces.
    ifaddrs e4{&e5, eth1, IFF_UP, reinterpret_cast<sockaddr*>(&six), nullptr, {}, nullptr};
    // The system may list an interface without an address. The null pointer has to be checked
    // before the address family is read.
    ifaddrs e3{&e4, eth2, IFF_UP, nullptr, nullptr, {}, nullptr};
    ifaddrs e2{&e3, eth0, 0, reinterpret_cast<sockaddr*>(&down), nullptr, {}, nullptr};
    ifaddrs e1{&e2, lo,     IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&loop), nullptr,
               {},  nullptr};

    EXPECT_EQ(ChooseLocalIPv4Address(nullptr, &e1), "10.0.0.7");
    EXPECT_EQ(ChooseLocalIPv4Address("bad", &e1), "10.0.0.7");
    // A usable setting wins even though it matches no interface in the list. Whether the host
    // really has the address shows up later, when the link binds it.
    EXPECT_EQ(ChooseLocalIPv4Address("10.9.9.9", &e1), "10.9.9.9");
    // Only loopback and a down interface: the fallback.
    e2.ifa_next = nullptr;
    // The list now ends after e2, which has an IPv4 address but lacks the IFF_UP flag.
    EXPECT_EQ(ChooseLocalIPv4Address(nullptr, &e1), "127.0.0.1");
}

// Covers the path that reads the real environment and the real interfaces. A value that is not an
// address counts as no setting at all.
TEST(LocalAddressTest, EnvironmentVariableOrLoopbackInTheTestNamespace) {
    {
        ScopedEnv env("QUORVANE_LOCAL_ADDRESS", "127.0.0.9");
        EXPECT_EQ(LocalIPv4Address(), "127.0.0.9");
    }
    // The suite's namespace has lo only, so nothing but the fallback is left.
    ScopedEnv env("QUORVANE_LOCAL_ADDRESS", "not an address");
    EXPECT_EQ(LocalIPv4Address(), "127.0.0.1");
}

// --- Opening and closing ----------------------------------------------------------------------

TEST_F(UdpLinkTest, OpenBindsTheLocalAddressAndReopeningMakesANewSocket) {
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.LocalAddress(), "127.0.0.1");
    ASSERT_GT(link.LocalPort(), 0);

    // The link receives at the port it reports.
    ToLink(Reply(RPL_STATUS, {0x21}));
    ASSERT_EQ(link.WaitReply(ReplySlot::Status, kWaitMs), WAIT_OBJECT_0);

    // Each open makes a new socket with a port of the system's choice, and the old one is
    // gone: its port can be bound again at once.
    std::vector<int> ports{link.LocalPort()};
    for (int i = 0; i < 5; ++i) {
        const int before = link.LocalPort();
        ASSERT_TRUE(link.Open());
        ports.push_back(link.LocalPort());
        // The system may hand out the same port again. The link then holds it, and trying to bind
        // it would say nothing about the old socket.
        if (link.LocalPort() != before) {
            // Lives for this block, so the port is free again before the next Open.
            DatagramSocket rebound("127.0.0.1", before);
            EXPECT_TRUE(rebound.IsOpen()) << "port " << before << " still held";
        }
    }
    std::sort(ports.begin(), ports.end());
    // unique needs sorted input and returns the end of the distinct values. Of the six ports noted
    // at least two must differ; asking for six different ones would fail whenever the system
    // reuses a port.
    EXPECT_GT(std::unique(ports.begin(), ports.end()) - ports.begin(), 1);

    // The reopened link still files into the area.
    link.ResetEvent(ReplyEvent::Reply);
    ToLink(Reply(RPL_STATUS, {0x22}));
    ASSERT_EQ(link.WaitReply(ReplySlot::Status, kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(Slot(ReplySlot::Status), Reply(RPL_STATUS, {0x22}));

    // Noted before closing, because LocalPort gives 0 afterwards.
    const int last = link.LocalPort();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LocalPort(), 0);
    EXPECT_EQ(link.LocalAddress(), "");
    DatagramSocket freed("127.0.0.1", last);
    EXPECT_TRUE(freed.IsOpen());
    const Frame request = BuildEnumerateRequest();
    // The frame and the target are both valid, so the refusal can come only from the link being
    // closed.
    EXPECT_FALSE(link.SendFrame(request.data(), static_cast<int>(request.size()),
                                {false, "127.0.0.5", peer.Port()}));
    link.Close();  // harmless twice
}

TEST_F(UdpLinkTest, OpenFailsWhenTheLocalAddressIsNotThisHosts) {
    // A valid address that no interface of the namespace carries: bind refuses it.
    ScopedEnv env("QUORVANE_LOCAL_ADDRESS", "10.254.254.254");
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LocalPort(), 0);
}

TEST_F(UdpLinkTest, CloseReturnsPromptlyWhileTheReceiverWaits) {
    // Let the receive thread settle into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const Clock::time_point start = Clock::now();
    link.Close();
    // The limit is far above what closing needs, yet low enough to catch a Close that sits out a
    // long receive wait instead of ending it.
    EXPECT_LT(MsSince(start), 1000);

    const Clock::time_point start2 = Clock::now();
    {
        CUdpLink scoped;
        ASSERT_TRUE(scoped.Open());
    }  // the destructor closes
    EXPECT_LT(MsSince(start2), 1000);
}

TEST_F(UdpLinkTest, ThousandOpenCloseCyclesLeakNoDescriptorOrThread) {
    // Closes the fixture's link first so that its socket is not part of the descriptor count. The
    // peer's socket stays open and is in both counts.
    link.Close();
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    // If /proc could not be read, both counts would be -1 and would compare equal, and the test
    // would pass without having counted anything.
    ASSERT_GT(fds, 0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(link.Open()) << "cycle " << i;
        // Alternates the two ways a socket is given up: an explicit Close after even cycles, and
        // the next Open after odd ones.
        if (i % 2 == 0) {
            link.Close();
        }
        // Odd cycles leave it open: the next Open closes it.
    }
    // Cycle 999 is odd and leaves the link open, so it has to be closed before counting.
    link.Close();
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    // A joined thread can stay listed for a moment after it has ended (the count before may
    // include the fixture's); a leaked one stays.
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads; }))
        << CountEntries("/proc/self/task") << " threads, " << threads << " before";
}

// Brings lo up in the namespace of the calling thread.
bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                     ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return up;
}

// A socket bound to 255.255.255.255 at port, as another link or program holds it.
int HoldBroadcastPort(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port the system picks for the link may have its broadcast side taken by someone else
// (in a busy test run, another link): the link then opens on another port, and fails cleanly
// only when no port is left. A namespace of the test's own, with two ephemeral ports, makes the
// collision certain instead of rare.
TEST(UdpLinkPortTest, APortWhoseBroadcastSideIsTakenIsPassedOver) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root (or root of a user namespace) for a namespace of its own";
    }
    test::NetNamespace where;
    std::string error;
    ASSERT_TRUE(where.Create(&error)) << error;
    test::ScopedNamespace inside(where);
    ASSERT_TRUE(inside.Entered());
    ASSERT_TRUE(LoopbackUp());
    ASSERT_TRUE(test::WriteSysctl("/proc/sys/net/ipv4/ip_local_port_range", "40000 40001"));
    test::ScopedEnv local("QUORVANE_LOCAL_ADDRESS", "127.0.0.1");
    const int held = HoldBroadcastPort(40000);
    ASSERT_GE(held, 0);
    {
        CUdpLink link;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(link.Open()) << "open " << i;
            EXPECT_EQ(link.LocalPort(), 40001) << "open " << i;
            link.Close();
        }
        const int second = HoldBroadcastPort(40001);
        ASSERT_GE(second, 0);
        EXPECT_FALSE(link.Open()) << "no port is left";
        close(second);
    }
    close(held);
}

// --- Sending ----------------------------------------------------------------------------------

TEST_F(UdpLinkTest, SendFrameToADottedAddressArrivesAndBadTargetsFail) {
    const Frame request = BuildEnumerateRequest();
    const int n = static_cast<int>(request.size());
    // This send shows that frame, peer and port are good, so each refusal below comes from the one
    // thing changed in its target or arguments.
    ASSERT_TRUE(link.SendFrame(request.data(), n, {false, "127.0.0.5", peer.Port()}));
    const std::optional<Bytes> got = peer.Receive(kWaitMs);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, request);

    struct Case {
        SendTarget target;
        const char* why;
    };
    const Case cases[] = {
        {{false, "", peer.Port()}, "empty host"},
        {{false, "localhost", peer.Port()}, "a name, not a dotted address"},
        {{false, "127.0.0", peer.Port()}, "three parts"},
        {{false, "256.0.0.1", peer.Port()}, "part above 255"},
        {{false, "127.0.0.5 ", peer.Port()}, "trailing space"},
        {{false, "127.0.0.5", 0}, "port 0"},
        {{false, "127.0.0.5", 70000}, "port above 65535"},
        {{true, "", -1}, "broadcast to a negative port"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(link.SendFrame(request.data(), n, c.target)) << c.why;
    }
    EXPECT_FALSE(link.SendFrame(nullptr, n, {false, "127.0.0.5", peer.Port()}));
    EXPECT_FALSE(link.SendFrame(request.data(), 0, {false, "127.0.0.5", peer.Port()}));
    // None of the refused sends reached the peer.
    EXPECT_FALSE(peer.Receive(200).has_value());
}

// --- Receiving --------------------------------------------------------------------------------

TEST_F(UdpLinkTest, TwoDevicesAnsweringOneBroadcastGiveTwoRecordsWithTheirSenders) {
    const int port = FreeUdpPort();
    UdpDevice first(ParsedSimConfig(RackConfig("Rack A")), "127.0.0.2", port);
    UdpDevice second(ParsedSimConfig(RackConfig("Rack B", 2)), "127.0.0.3", port);
    std::string error;
    ASSERT_TRUE(first.endpoint.Start(&error)) << error;
    ASSERT_TRUE(second.endpoint.Start(&error)) << error;

    const Frame request = BuildEnumerateRequest();
    ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()), {true, "", port}));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 2; })) << "count " << Count();

    for (int i = 0; i < 2; ++i) {
        const std::string name = RecordName(link.EnumerateRecord(i));
        const UdpDevice& expected = name == "Rack A" ? first : second;
        EXPECT_TRUE(name == "Rack A" || name == "Rack B") << name;
        EXPECT_EQ(link.SenderAddress(i), expected.endpoint.Address()) << name;
        EXPECT_EQ(link.SenderPort(i), expected.endpoint.AnswerPort()) << name;
        EXPECT_NE(link.SenderPort(i), port) << name;
    }
    EXPECT_NE(RecordName(link.EnumerateRecord(0)), RecordName(link.EnumerateRecord(1)));
    EXPECT_EQ(first.device.ReceivedCount(), 1u);
    EXPECT_EQ(second.device.ReceivedCount(), 1u);
    // Each device answered once; nothing more arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(), 2);
}

TEST_F(UdpLinkTest, OwnRequestsHeardBackAreIgnored) {
    // The utility's own broadcast as its socket would hear it back, and requests shaped so that
    // taking bit 7 away would make a valid reply of them.
    Frame enumerateLike = EnumerateRecord("Echo");
    // Takes a complete record and changes just its type to the request's. The checksum is then
    // recomputed over the first 31 bytes, so the type alone can be the reason to drop it.
    enumerateLike[2] = REQ_ENUMERATE;
    enumerateLike.back() = Checksum(enumerateLike.data(), kEnumerateReplyLength - 1);
    const Frame requests[] = {
        BuildEnumerateRequest(),       enumerateLike,
        Reply(REQ_CHOOSE_MASTER, {0}), Reply(REQ_GET_MODULE_IDS, {0, 'M', 'I'}),
        Reply(REQ_CONNECT, {1, 0}),    BuildChooseMasterRequest("Rack"),
    };
    for (const Frame& frame : requests) {
        ToLink(frame);
    }
    // Nothing signals that a frame was ignored. Once the marker is filed, the link has dealt with
    // the requests sent before it, so the checks below are final.
    Sync();
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(Fresh(ReplySlot::Status));
    EXPECT_FALSE(Fresh(ReplySlot::ModuleIds));
    EXPECT_FALSE(Fresh(ReplySlot::Connect));
    EXPECT_FALSE(area.EventFor(ReplyEvent::Reply).IsSet());
    EXPECT_FALSE(area.EventFor(ReplyEvent::Connect).IsSet());
}

TEST_F(UdpLinkTest, DatagramsShorterThanTheirTypeNeedsAreIgnored) {
    link.SetAddressLength(2);
    // The upgrade-code frames below carry packet number 0, so they match the expected number and
    // can be refused for their length alone.
    link.SetExpectedPacketNumber(0);
    auto cut = [](Frame frame, size_t drop) {
        // Erased rather than resized: a shrinking resize still makes GCC's sanitizer build
        // warn about the growing path it never takes.
        frame.erase(frame.end() - static_cast<std::ptrdiff_t>(std::min(drop, frame.size())),
                    frame.end());
        return frame;
    };
    const Bytes addr{1, 1};
    // Bytes 4 and 5 hold the count, high byte first, here 3, followed by three two-byte addresses.
    // Cutting 1 byte leaves 13 of the 14 needed; cutting 9 leaves 5, which ends in the middle of
    // the count.
    const Frame moduleIds = Reply(RPL_MODULE_IDS, {0, 0, 3, 1, 1, 1, 2, 1, 3, 1});  // 14 bytes
    const Frame info = Reply(RPL_DEVICE_INFO, Concat(addr, Bytes(45, 'x')));        // L + 49
    // Announces 10 characters of text, so the whole frame has 3 + 2 + 2 + 10 + 1 = 18 bytes.
    // Cutting 3 removes the checksum and the last two letters.
    const Frame warning =
        Reply(RPL_WARNING, Concat(addr, {1, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    // The whole frame has 11 bytes. Cutting 4 leaves 7 and ends right at the 2 that announces the
    // text; cutting 5 takes that byte away as well, so there is no length to read.
    const Frame notify = Reply(RPL_NOTIFY, Concat(addr, {0, 2, 'o', 'k', 1}));
    struct Case {
        Frame datagram;
        const char* what;
    };
    const Case cases[] = {
        {{'Q', 'V'}, "magic alone"},
        {cut(Reply(RPL_STATUS, {0}), 1), "status without its checksum"},
        {cut(Reply(RPL_SET_IP, {0}), 2), "set-ip status cut"},
        {cut(moduleIds, 1), "module IDs one byte short of what the count announces"},
        {cut(moduleIds, 9), "module IDs without the whole count"},
        {cut(info, 1), "device information one byte short"},
        {cut(Reply(RPL_CONNECT, Concat(addr, {0})), 1), "connect one byte short"},
        {cut(Reply(RPL_UPGRADE_CODE, Concat(addr, {0, 0, 0})), 1), "code one byte short"},
        {cut(Reply(RPL_UPGRADE_CODE, Concat(addr, {0, 0, 0})), 4), "code without its number"},
        {cut(warning, 3), "warning text shorter than n"},
        {cut(notify, 4), "notify cut inside its text"},
        {cut(notify, 5), "notify without n"},
        {cut(EnumerateRecord("Short"), 1), "enumerate record of 31 bytes"},
        {Frame{'Q', 'X', RPL_STATUS, 0, 0}, "wrong magic"},
        {Reply(0x05, {0, 0}), "a type no reply has"},
    };
    for (const Case& c : cases) {
        ToLink(c.datagram);
    }
    Sync();
    EXPECT_EQ(Count(), 0);
    for (int i = 0; i < kReplySlotCount; ++i) {
        const auto slot = static_cast<ReplySlot>(i);
        // The marker sent by Sync is filed in this slot, so it is expected to be fresh.
        if (slot != ReplySlot::DelayNotify) {
            EXPECT_FALSE(Fresh(slot)) << "slot " << i;
        }
    }
    for (ReplyEvent event : {ReplyEvent::Reply, ReplyEvent::Connect, ReplyEvent::Code}) {
        EXPECT_FALSE(area.EventFor(event).IsSet()) << static_cast<int>(event);
    }

    // The same replies whole are filed: only the length kept them out.
    for (const Frame& whole : {moduleIds, info, notify}) {
        ToLink(whole);
    }
    ASSERT_EQ(link.WaitReply(ReplySlot::ModuleIds, kWaitMs), WAIT_OBJECT_0);
    ASSERT_EQ(link.WaitReply(ReplySlot::DeviceInfo, kWaitMs), WAIT_OBJECT_0);
    ASSERT_EQ(link.WaitReply(ReplySlot::Notify, kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(Slot(ReplySlot::ModuleIds), moduleIds);
    EXPECT_EQ(Slot(ReplySlot::DeviceInfo), info);
}

TEST_F(UdpLinkTest, DatagramLongerThanItsFrameFilesTheFrameOnly) {
    link.SetAddressLength(2);
    // Matches the bytes 1, 2 in the upgrade-code case below, as the number is sent high byte
    // first. With another expected number that reply would be dropped and its wait would time out.
    link.SetExpectedPacketNumber(0x0102);
    const Bytes junk{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes addr{1, 2};
    struct Case {
        Frame frame;
        ReplySlot slot;
        size_t trailing;
    };
    const Case cases[] = {
        {Reply(RPL_STATUS, {0x21}), ReplySlot::Status, junk.size()},
        {Reply(RPL_SET_IP, {0}), ReplySlot::SetIpStatus, junk.size()},
        {Reply(RPL_MODULE_IDS, {0, 0, 2, 1, 1, 1, 2, 1}), ReplySlot::ModuleIds, junk.size()},
        {Reply(RPL_DEVICE_INFO, Concat(addr, Bytes(45, 'm'))), ReplySlot::DeviceInfo, 40},
        {Reply(RPL_CONFIRM, Concat(addr, {0})), ReplySlot::Confirm, junk.size()},
        {Reply(RPL_UPGRADE_CODE, Concat(addr, {1, 2, 0})), ReplySlot::Code, junk.size()},
        {Reply(RPL_WARNING, Concat(addr, {1, 3, 'y', 'e', 's'})), ReplySlot::Warning, 900},
        // Longer than the receive buffer: the socket cuts it, and the frame is still whole.
        {Reply(RPL_STATUS, {0x00}), ReplySlot::Status, 3000},
    };
    for (const Case& c : cases) {
        // Several cases share an event. Left set by the case before, it could end the next wait
        // before the new datagram has arrived.
        link.ResetEvent(EventOf(c.slot));
        Bytes datagram = c.frame;
        for (size_t i = 0; i < c.trailing; ++i) {
            // The filler runs from 0xE0 to 0xEF and starts again after 16 bytes, so trailing bytes
            // filed by mistake would be easy to tell from the frame.
            datagram.push_back(static_cast<uint8_t>(0xE0 + i % 16));
        }
        ToLink(datagram);
        ASSERT_EQ(link.WaitReply(c.slot, kWaitMs), WAIT_OBJECT_0) << static_cast<int>(c.slot);
        // The filed length must come from the frame's type and its own counts, not from the
        // datagram's size: a status reply sent as 3005 bytes is still filed as 5.
        EXPECT_EQ(Slot(c.slot), c.frame) << static_cast<int>(c.slot);
    }

    // An Enumerate record followed by more bytes is collected from its 32 bytes.
    ToLink(Concat(EnumerateRecord("Long"), junk));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }));
    EXPECT_EQ(
        std::memcmp(link.EnumerateRecord(0), EnumerateRecord("Long").data(), kEnumerateReplyLength),
        0);

    // A module-ID reply announcing more than the receive buffer holds is cut by the socket and
    // then too short for its count: ignored, never read past.
    link.ResetEvent(ReplyEvent::Reply);
    Bytes huge{'Q', 'V', RPL_MODULE_IDS, 0, 0x04, 0x00};  // 1024 addresses of 2 bytes
    // The 3000 bytes sent do cover the 1024 * 2 = 2048 address bytes announced. It is the cut at
    // the receive buffer that leaves too few, so the link must check the count against what it
    // received.
    huge.resize(3000, 0x11);
    ToLink(huge);
    Sync();
    EXPECT_FALSE(Fresh(ReplySlot::ModuleIds));
}

// The packet number is the two bytes after the one-byte address, high byte first. The second frame
// has the expected low byte 7 but a high byte of 1, so comparing the low byte alone would wrongly
// accept it.
TEST_F(UdpLinkTest, CodeReplyForAnotherPacketIsIgnored) {
    link.SetAddressLength(1);
    link.SetExpectedPacketNumber(7);
    link.ResetEvent(ReplyEvent::Code);
    ToLink(Reply(RPL_UPGRADE_CODE, {1, 0, 6, 0}));
    ToLink(Reply(RPL_UPGRADE_CODE, {1, 1, 7, 0}));  // 0x0107, not 7
    Sync();
    EXPECT_FALSE(Fresh(ReplySlot::Code));
    EXPECT_FALSE(area.EventFor(ReplyEvent::Code).IsSet());

    const Frame expected = Reply(RPL_UPGRADE_CODE, {1, 0, 7, 0});
    ToLink(expected);
    ASSERT_EQ(link.WaitReply(ReplySlot::Code, kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(Slot(ReplySlot::Code), expected);
}

// During a transfer the waiting thread reads the socket itself and nothing else reads it in
// between; outside one the receive thread files what comes. Either way a reset drops what
// arrived before it, a wait ends with the reply that came after it, from the peer only, and
// the receive thread files again once the transfer is over.
TEST_F(UdpLinkTest, ResetsAndWaitsBehaveAlikeInAndOutOfATransfer) {
    DatagramSocket other{"127.0.0.6"};
    ASSERT_TRUE(other.IsOpen());
    const Frame early = Reply(RPL_STATUS, {1});
    const Frame forged = Reply(RPL_STATUS, {2});
    const Frame late = Reply(RPL_STATUS, {3});
    for (const bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "in a transfer" : "outside a transfer");
        link.SetPeer("127.0.0.5");
        if (transfer) {
            link.BeginDirectReceive();
        }
        ToLink(early);
        // Loopback hands the datagram over at once; the pause is for a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link.ResetEvent(ReplyEvent::Reply);
        EXPECT_EQ(link.WaitReply(ReplySlot::Status, kSilenceMs), WAIT_TIMEOUT);

        const int dropped = link.ForeignDropCount();
        ASSERT_TRUE(other.SendTo("127.0.0.1", link.LocalPort(), forged));
        ToLink(late);
        ASSERT_EQ(link.WaitReply(ReplySlot::Status, kWaitMs), WAIT_OBJECT_0);
        EXPECT_EQ(Slot(ReplySlot::Status), late);
        EXPECT_EQ(link.ForeignDropCount(), dropped + 1);

        // A reply that no wait takes is filed by the receive thread, at the latest once the
        // transfer ends.
        link.ResetEvent(ReplyEvent::Reply);
        ToLink(late);
        if (transfer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            link.EndDirectReceive();
        }
        EXPECT_TRUE(WaitUntil([&] { return Fresh(ReplySlot::Status); }));
    }
}

TEST_F(UdpLinkTest, CloseReleasesAThreadThatWaitsOnTheSocket) {
    link.BeginDirectReceive();
    link.ResetEvent(ReplyEvent::Reply);
    std::atomic<bool> waiting{false};
    uint32_t result = WAIT_OBJECT_0;
    std::thread waiter([&] {
        waiting = true;
        result = link.WaitReply(ReplySlot::Status, 2000);
    });
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point start = Clock::now();
    link.Close();
    EXPECT_LT(MsSince(start), 1000);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    link.EndDirectReceive();
    // The link opens again and files as before.
    ASSERT_TRUE(link.Open());
    link.ResetEvent(ReplyEvent::Reply);
    ToLink(Reply(RPL_STATUS, {0}));
    EXPECT_EQ(link.WaitReply(ReplySlot::Status, kWaitMs), WAIT_OBJECT_0);
}

TEST_F(UdpLinkTest, RepliesAreFiledOnlyFromThePeer) {
    const Frame status = Reply(RPL_STATUS, {0});
    const Frame chooseMaster = BuildChooseMasterRequest("Rack");
    const Frame enumerate = BuildEnumerateRequest();
    const int nowhere = FreeUdpPort();
    // Each step changes the peer (or not), then a status reply comes from each sender.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool fromDevice;  // filed from 127.0.0.5, any source port
        bool fromOther;   // filed from 127.0.0.6
    };
    const Step steps[] = {
        {"open: anyone", [] {}, true, true},
        {"unicast to the device",
         [&] {
             link.SendFrame(chooseMaster.data(), static_cast<int>(chooseMaster.size()),
                            {false, "127.0.0.5", nowhere});
         },
         true, false},
        {"a broadcast keeps the peer",
         [&] {
             link.SendFrame(chooseMaster.data(), static_cast<int>(chooseMaster.size()),
                            {true, "", nowhere});
         },
         true, false},
        {"an Enumerate broadcast: anyone",
         [&] {
             link.SendFrame(enumerate.data(), static_cast<int>(enumerate.size()),
                            {true, "", nowhere});
         },
         true, true},
        {"the peer named", [&] { link.SetPeer("127.0.0.6"); }, false, true},
    };
    int dropped = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const ReplySender& sender :
             {ReplySender{"127.0.0.5", 40000 + dropped}, ReplySender{"127.0.0.6", 20822}}) {
            const bool filed = sender.address == "127.0.0.5" ? step.fromDevice : step.fromOther;
            link.ResetEvent(ReplyEvent::Reply);
            link.OnReceive(status.data(), static_cast<int>(status.size()), sender);
            EXPECT_EQ(Fresh(ReplySlot::Status), filed) << sender.address;
            dropped += filed ? 0 : 1;
            EXPECT_EQ(link.ForeignDropCount(), dropped) << sender.address;
        }
    }
    // A new opening starts with no peer and no count.
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(link.Peer(), "");
    EXPECT_EQ(link.ForeignDropCount(), 0);
}

TEST_F(UdpLinkTest, BroadcastRepliesReachTheLinkThatAskedAndNoOther) {
    const int port = FreeUdpPort();
    // Network mode 1: no address yet, so it answers by broadcast at the asker's port.
    UdpDevice fresh(ParsedSimConfig(RackConfig("Fresh", 1)), "127.0.0.4", port);
    std::string error;
    ASSERT_TRUE(fresh.endpoint.Start(&error)) << error;
    ReplyArea otherArea;
    CUdpLink other;
    ASSERT_TRUE(other.Open());
    other.SetReplyArea(&otherArea);

    const Frame request = BuildEnumerateRequest();
    ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()), {true, "", port}));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }));
    EXPECT_EQ(RecordName(link.EnumerateRecord(0)), "Fresh");
    EXPECT_EQ(link.SenderAddress(0), "127.0.0.4");
    ASSERT_TRUE(fresh.device.WaitForReceived(1, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(other.EnumerateCount(), 0) << "another program's port took the broadcast";
}

TEST_F(UdpLinkTest, DeviceInformationReplyOverwritesTheFirstSender) {
    const int port = FreeUdpPort();
    UdpDevice rack(ParsedSimConfig(RackConfig("Rack C")), "127.0.0.3", port);
    std::string error;
    ASSERT_TRUE(rack.endpoint.Start(&error)) << error;
    link.SetAddressLength(2);

    // Record 0 comes from the peer at 127.0.0.5.
    const Frame record = EnumerateRecord("Peer");
    ToLink(record);
    ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }));
    EXPECT_EQ(link.SenderAddress(0), "127.0.0.5");
    EXPECT_EQ(link.SenderPort(0), peer.Port());

    link.ResetEvent(ReplyEvent::Reply);
    const uint8_t mid[] = {1, 2};
    const Frame request = BuildGetDeviceInfoRequest(mid, 2);
    ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()),
                               {false, "127.0.0.3", port}));
    ASSERT_EQ(link.WaitReply(ReplySlot::DeviceInfo, kWaitMs), WAIT_OBJECT_0);
    const Bytes info = Slot(ReplySlot::DeviceInfo);
    ASSERT_EQ(info.size(), 2u + 49u);
    EXPECT_EQ(info[3], 1);
    EXPECT_EQ(info[4], 2);
    EXPECT_TRUE(FrameChecksumOk(info.data(), static_cast<int>(info.size())));

    EXPECT_EQ(RawSenderAddress(0), "127.0.0.3");
    EXPECT_EQ(RawSenderPort(0), rack.endpoint.AnswerPort());
    EXPECT_EQ(link.SenderAddress(0), "127.0.0.3");
    // The record itself and the count stay.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(std::memcmp(link.EnumerateRecord(0), record.data(), kEnumerateReplyLength), 0);
}

TEST_F(UdpLinkTest, CutShortModuleIdReplyTimesOutAndTheRepeatIsFiled) {
    const int port = FreeUdpPort();
    UdpDevice rack(ParsedSimConfig(RackConfig("Rack D")), "127.0.0.2", port);
    // Atomic because the filter changes it while the endpoint answers and the test reads it from
    // its own thread.
    std::atomic<int> cuts{0};
    rack.endpoint.SetReplyFilter([&](const Frame&, Frame* reply) {
        // fetch_add returns the value before adding, so the first module-ID reply sees 0 and is
        // cut while later ones go out whole. Other reply types stop at the type test and are not
        // counted.
        if ((*reply)[2] == RPL_MODULE_IDS && cuts.fetch_add(1) == 0) {
            reply->resize(reply->size() - 2);  // the last address's second byte and more
        }
    });
    std::string error;
    ASSERT_TRUE(rack.endpoint.Start(&error)) << error;
    link.SetAddressLength(2);

    // An earlier module-ID reply, which the cut one must leave in place.
    const Frame earlier = Reply(RPL_MODULE_IDS, {0, 0, 1, 9, 9, 1});
    ToLink(earlier);
    ASSERT_EQ(link.WaitReply(ReplySlot::ModuleIds, kWaitMs), WAIT_OBJECT_0);

    const Frame request = BuildGetModuleIdsRequest(0);
    const SendTarget device{false, "127.0.0.2", port};
    // The earlier reply has set this event. Without the reset the wait would succeed at once and
    // the cut reply would appear to have been accepted.
    link.ResetEvent(ReplyEvent::Reply);
    ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()), device));
    EXPECT_EQ(link.WaitReply(ReplySlot::ModuleIds, kSilenceMs * 2), WAIT_TIMEOUT);
    // Shows that the device did answer and its reply was cut, so the timeout does not come from a
    // request that went unanswered.
    EXPECT_EQ(cuts.load(), 1);
    EXPECT_FALSE(area.EventFor(ReplyEvent::Reply).IsSet());
    {
        // The lock is held for this block alone, since the link needs it to file the repeated
        // reply further down.
        std::lock_guard<std::mutex> guard(area.lock);
        const ReplySlotData& slot = area.Slot(ReplySlot::ModuleIds);
        EXPECT_EQ(slot.length, static_cast<int>(earlier.size()));
        EXPECT_EQ(Bytes(slot.bytes.begin(), slot.bytes.begin() + slot.length), earlier);
    }

    // Asked again, the device answers whole.
    link.ResetEvent(ReplyEvent::Reply);
    ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()), device));
    ASSERT_EQ(link.WaitReply(ReplySlot::ModuleIds, kWaitMs), WAIT_OBJECT_0);
    const Bytes ids = Slot(ReplySlot::ModuleIds);
    EXPECT_EQ(ids, Reply(RPL_MODULE_IDS, {0, 0, 3, 1, 1, 1, 2, 1, 3, 1}));
    EXPECT_EQ(rack.device.ReceivedCount(), 2u);
}

// --- The simulated devices' network modes and addresses ----------------------------------------

TEST_F(UdpLinkTest, UnicastReachesOnlyTheAddressedDeviceAsItsNetworkModeAllows) {
    struct Case {
        int mode;
        bool answersUnicast;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("network mode " + std::to_string(c.mode));
        link.ClearEnumerate();
        const int port = FreeUdpPort();
        UdpDevice addressed(ParsedSimConfig(RackConfig("Addressed", c.mode)), "127.0.0.2", port);
        UdpDevice bystander(ParsedSimConfig(RackConfig("Bystander")), "127.0.0.3", port);
        std::string error;
        ASSERT_TRUE(addressed.endpoint.Start(&error)) << error;
        ASSERT_TRUE(bystander.endpoint.Start(&error)) << error;
        // Only this round's devices count: the previous round's addressed device may still be
        // answering its broadcast (a duplicate record then), after this round's clear.
        auto thisRound = [&](int i) {
            const int from = link.SenderPort(i);
            return from == addressed.endpoint.AnswerPort() ||
                   from == bystander.endpoint.AnswerPort();
        };
        auto count = [&] {
            int n = 0;
            for (int i = 0; i < Count(); ++i) {
                n += thisRound(i) ? 1 : 0;
            }
            return n;
        };

        const Frame request = BuildEnumerateRequest();
        const int n = static_cast<int>(request.size());
        ASSERT_TRUE(link.SendFrame(request.data(), n, {false, "127.0.0.2", port}));
        if (c.answersUnicast) {
            ASSERT_TRUE(WaitUntil([&] { return count() == 1; }));
            int at = 0;  // this round's record
            while (at < Count() - 1 && !thisRound(at)) {
                ++at;
            }
            EXPECT_EQ(RecordName(link.EnumerateRecord(at)), "Addressed");
            EXPECT_EQ(link.SenderAddress(at), "127.0.0.2");
            EXPECT_EQ(link.SenderPort(at), addressed.endpoint.AnswerPort());
            EXPECT_EQ(addressed.endpoint.IgnoredCount(), 0u);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return addressed.endpoint.IgnoredCount() == 1; }));
            EXPECT_EQ(addressed.device.ReceivedCount(), 0u);
        }
        // A unicast to nobody's address reaches no device either.
        ASSERT_TRUE(link.SendFrame(request.data(), n, {false, "127.0.0.4", port}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(bystander.device.ReceivedCount(), 0u);
        EXPECT_EQ(count(), c.answersUnicast ? 1 : 0);

        // Every mode hears the broadcast.
        ASSERT_TRUE(link.SendFrame(request.data(), n, {true, "", port}));
        ASSERT_TRUE(WaitUntil([&] { return count() == 2; })) << count();
        EXPECT_EQ(bystander.device.ReceivedCount(), 1u);
    }
}

TEST_F(UdpLinkTest, SetIpAddressMovesTheDeviceWhenItAcceptsAndCanTakeTheAddress) {
    struct Case {
        const char* script;
        const char* newAddress;
        uint8_t status;
        bool hookCalled;
        const char* finalAddress;
    };
    const Case cases[] = {
        {"", "127.0.0.9", 0x00, true, "127.0.0.9"},
        {"[script set_ip]\nstatus=0x20\n", "127.0.0.9", 0x20, false, "127.0.0.4"},
        // Accepted, but the namespace has no such address: the device stays where it was.
        {"", "10.99.0.1", 0x00, true, "127.0.0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("to ") + c.newAddress + " status " + std::to_string(c.status));
        link.ClearEnumerate();
        // Each round's device is another one: the last round's unicast named its own peer.
        link.SetPeer("");
        const int port = FreeUdpPort();
        UdpDevice fresh(ParsedSimConfig(RackConfig("Fresh", 1, c.script)), "127.0.0.4", port);
        UdpDevice other(ParsedSimConfig(RackConfig("Other")), "127.0.0.3", port);
        std::mutex hookLock;
        std::vector<std::string> moves;
        fresh.endpoint.SetAddressChanged([&](const std::string& from, const std::string& to) {
            std::lock_guard<std::mutex> guard(hookLock);
            moves.push_back(from + ">" + to);
        });
        std::string error;
        ASSERT_TRUE(fresh.endpoint.Start(&error)) << error;
        ASSERT_TRUE(other.endpoint.Start(&error)) << error;

        uint8_t address[4];
        inet_pton(AF_INET, c.newAddress, address);
        const Frame setIp = BuildSetIpRequest(address, "Fresh");
        link.ResetEvent(ReplyEvent::Reply);
        ASSERT_TRUE(link.SendFrame(setIp.data(), static_cast<int>(setIp.size()), {true, "", port}));
        ASSERT_EQ(link.WaitReply(ReplySlot::SetIpStatus, kWaitMs), WAIT_OBJECT_0);
        EXPECT_EQ(Slot(ReplySlot::SetIpStatus), Reply(RPL_SET_IP, {c.status}));
        // The other device heard the broadcast but was not named.
        ASSERT_TRUE(other.device.WaitForReceived(1, kWaitMs));
        uint8_t ignored[4];
        EXPECT_FALSE(other.device.AssignedAddress(ignored));

        if (c.hookCalled) {
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> guard(hookLock);
                return !moves.empty();
            }));
            std::lock_guard<std::mutex> guard(hookLock);
            EXPECT_EQ(moves, std::vector<std::string>{std::string("127.0.0.4>") + c.newAddress});
        }
        EXPECT_TRUE(WaitUntil([&] { return fresh.endpoint.Address() == c.finalAddress; }))
            << fresh.endpoint.Address();

        // It answers a unicast at its final address once it has been given one, from that
        // address.
        const Frame request = BuildEnumerateRequest();
        ASSERT_TRUE(link.SendFrame(request.data(), static_cast<int>(request.size()),
                                   {false, c.finalAddress, port}));
        if (c.status == 0) {
            ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }));
            EXPECT_EQ(link.SenderAddress(0), c.finalAddress);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return fresh.endpoint.IgnoredCount() == 1; }));
            EXPECT_EQ(Count(), 0);
        }
        {
            std::lock_guard<std::mutex> guard(hookLock);
            EXPECT_EQ(moves.size(), c.hookCalled ? 1u : 0u);
        }
    }
}

}  // namespace
}  // namespace quorvane::test
