#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "discovery/CAddressAssignment.h"
#include "discovery/DeviceEntry.h"
#include "link/CUdpLink.h"
#include "platform/ArpTable.h"
#include "platform/IcmpEcho.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimUdpEndpoint.h"
#include "support/FakeWindow.h"
#include "support/ScriptedLink.h"
#include "support/TestWorker.h"

// Address assignment on a real subnet. The test makes two network namespaces of its own, held
// only by descriptors of this process: "pc" (where the code under test runs) and "dev" (the
// device side), joined by a veth pair, with 10.200.0.0/24 existing only there. It refuses to
// run unless the process is already in a private namespace with nothing but lo, so no packet
// can ever reach a real network. When the descriptors close (at the end of each test, or when
// the process dies), the kernel removes the namespaces and the veth pair with them.

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kPcInterface = "qv-pc";
constexpr const char* kDevInterface = "qv-dev";
constexpr const char* kPcAddress = "10.200.0.1";
constexpr const char* kDevAddress = "10.200.0.2";
constexpr int kPort = 20822;
// Generous: a neighbour on a veth answers in microseconds, but sanitizer builds on a busy
// machine do not.
constexpr int kEchoTimeoutMs = 300;
constexpr int kChildTimeoutMs = 10000;

uint32_t Addr(const std::string& dotted) {
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, dotted.c_str(), &address), 1) << dotted;
    return address.s_addr;
}

std::string Dotted(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);
}

std::string InSubnet(int octet) {
    return "10.200.0." + std::to_string(octet);
}

std::string FindIpTool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Why this process must not build a subnet where it is, or empty when it may: every interface
// but lo, or sharing the namespace of process 1, means this could be a real network.
std::string WhyNotPrivate() {
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) {
        return std::string("cannot list the interfaces: ") + std::strerror(errno);
    }
    std::string other;
    for (const struct if_nameindex* name = names; name->if_index != 0; ++name) {
        if (std::strcmp(name->if_name, "lo") != 0) {
            other = name->if_name;
            break;
        }
    }
    if_freenameindex(names);
    if (!other.empty()) {
        return "interface " + other + " exists: not a private network namespace";
    }
    struct stat own {};
    struct stat first {};
    if (stat("/proc/self/ns/net", &own) == 0 && stat("/proc/1/ns/net", &first) == 0 &&
        own.st_ino == first.st_ino && own.st_dev == first.st_dev) {
        return "in the network namespace of process 1";
    }
    return {};
}

// A network namespace kept alive by a descriptor of this process only.
class NetNamespace {
public:
    NetNamespace() = default;
    ~NetNamespace() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // Makes the namespace; the calling thread stays where it was.
    bool Create(std::string* error) {
        const int original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original < 0) {
            *error = std::string("cannot open the current namespace: ") + std::strerror(errno);
            return false;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            *error = std::string("unshare: ") + std::strerror(errno);
            close(original);
            return false;
        }
        fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const bool back = setns(original, CLONE_NEWNET) == 0;
        close(original);
        if (!back) {
            // Nothing else can be trusted now: stop before anything runs in the wrong place.
            std::abort();
        }
        if (fd_ < 0) {
            *error = std::string("cannot open the new namespace: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    int Fd() const { return fd_; }
    // A path that names the namespace for the ip tool (its "netns" argument).
    std::string Path() const {
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
    }

private:
    int fd_ = -1;
};

// The calling thread in a namespace for the life of the object, then back where it was.
class ScopedNamespace {
public:
    explicit ScopedNamespace(const NetNamespace& target) {
        original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        entered_ = original_ >= 0 && setns(target.Fd(), CLONE_NEWNET) == 0;
    }
    ~ScopedNamespace() {
        if (entered_ && setns(original_, CLONE_NEWNET) != 0) {
            std::abort();
        }
        if (original_ >= 0) {
            close(original_);
        }
    }
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;
    bool Entered() const { return entered_; }

private:
    int original_ = -1;
    bool entered_ = false;
};

// Runs the ip tool inside a namespace; true when it exits with 0, else *output holds what it
// said. Bounded: a tool that hangs is killed after kChildTimeoutMs.
bool RunIp(const std::string& tool, const NetNamespace& where, const std::vector<std::string>& args,
           std::string* output) {
    std::vector<std::string> words = {tool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *output = std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec in a threaded process.
        if (setns(where.Fd(), CLONE_NEWNET) != 0) {
            _exit(126);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        *output = std::strerror(errno);
        return false;
    }
    output->clear();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    bool killed = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        char buffer[512];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got > 0) {
            output->append(buffer, static_cast<size_t>(got));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) {
        *output += " (killed after " + std::to_string(kChildTimeoutMs) + " ms)";
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes a sysctl of the namespace the calling thread is in.
bool WriteSysctl(const std::string& path, const std::string& value) {
    std::ofstream file(path);
    file << value;
    file.flush();
    return static_cast<bool>(file);
}

// The variable unset for the life of the object, so that the PC's address comes from its
// interfaces; restored afterwards.
class ScopedUnsetEnv {
public:
    explicit ScopedUnsetEnv(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        unsetenv(name);
    }
    ~ScopedUnsetEnv() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        }
    }
    ScopedUnsetEnv(const ScopedUnsetEnv&) = delete;
    ScopedUnsetEnv& operator=(const ScopedUnsetEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The subnet: "pc" at 10.200.0.1 on qv-pc, "dev" at 10.200.0.2 (and whatever a test adds) on
// qv-dev. The test body runs in "pc".
class SubnetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root (or root of a user namespace) to build a subnet";
        }
        tool_ = FindIpTool();
        if (tool_.empty()) {
            GTEST_SKIP() << "the ip tool is not installed";
        }
        const std::string why = WhyNotPrivate();
        if (!why.empty()) {
            GTEST_SKIP() << "refusing to build a subnet: " << why;
        }
        std::string error;
        if (!pc_.Create(&error) || !dev_.Create(&error)) {
            GTEST_SKIP() << "cannot make network namespaces: " << error;
        }
        Run(pc_, {"link", "set", "lo", "up"});
        Run(dev_, {"link", "set", "lo", "up"});
        Run(pc_, {"link", "add", kPcInterface, "type", "veth", "peer", "name", kDevInterface,
                  "netns", dev_.Path()});
        Run(pc_, {"address", "add", std::string(kPcAddress) + "/24", "dev", kPcInterface});
        Run(dev_, {"address", "add", std::string(kDevAddress) + "/24", "dev", kDevInterface});
        Run(pc_, {"link", "set", kPcInterface, "up"});
        Run(dev_, {"link", "set", kDevInterface, "up"});
        inPc_.emplace(pc_);
        ASSERT_TRUE(inPc_->Entered()) << std::strerror(errno);
        // Resolve neighbours quickly and long enough that an address the device takes a moment
        // after answering is still found by the first echo request.
        const std::string neigh = std::string("/proc/sys/net/ipv4/neigh/") + kPcInterface + "/";
        WriteSysctl(neigh + "retrans_time_ms", "50");
        WriteSysctl(neigh + "mcast_solicit", "10");
    }

    void TearDown() override {
        inPc_.reset();
        if (pc_.Fd() >= 0 && !tool_.empty()) {
            std::string ignored;
            RunIp(tool_, pc_, {"link", "del", kPcInterface}, &ignored);
        }
    }

    void Run(const NetNamespace& where, const std::vector<std::string>& args) {
        std::string output;
        ASSERT_TRUE(RunIp(tool_, where, args, &output)) << output;
    }

    // The device side answers at exactly these last octets (its own .2 included or not).
    void Occupy(const std::set<int>& octets) {
        Run(dev_, {"address", "flush", "dev", kDevInterface});
        char path[] = "/tmp/qv-ipbatch-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::string batch;
        for (int octet : octets) {
            batch += "address add " + InSubnet(octet) + "/24 dev " + kDevInterface + "\n";
        }
        const bool written =
            write(fd, batch.data(), batch.size()) == static_cast<ssize_t>(batch.size());
        close(fd);
        std::string output;
        const bool ran = written && RunIp(tool_, dev_, {"-batch", path}, &output);
        unlink(path);
        ASSERT_TRUE(ran) << output;
    }

    std::string tool_;
    NetNamespace pc_;
    NetNamespace dev_;
    std::optional<ScopedNamespace> inPc_;
    ScopedUnsetEnv noConfiguredAddress_{"QUORVANE_LOCAL_ADDRESS"};
};

// ---- The host services on the subnet ------------------------------------------------------

struct SocketKind {
    const char* name;
    const char* pingGroupRange;
    bool pingSocket;
};

std::ostream& operator<<(std::ostream& out, const SocketKind& kind) {
    return out << kind.name;
}

class IcmpEchoNetTest : public SubnetTest, public ::testing::WithParamInterface<SocketKind> {};

TEST_P(IcmpEchoNetTest, AnswersForAddressesInUseOnly) {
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
    EXPECT_TRUE(echo.Echo(Addr("127.0.0.1"), kEchoTimeoutMs));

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
    ASSERT_TRUE(echo.Echo(Addr(kDevAddress), kEchoTimeoutMs));
    ArpTable table;
    std::vector<ArpEntry> entries;

    ASSERT_TRUE(table.Read(&entries)) << std::strerror(table.LastError());
    auto isDevice = [](const ArpEntry& entry) {
        return entry.address == Addr(kDevAddress) && entry.device == kPcInterface;
    };
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), isDevice), 1);

    EXPECT_TRUE(table.DeleteEntry(Addr(kDevAddress), kPcInterface));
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
                                       kEchoTimeoutMs, 3),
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
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        config_.name = "Lab device";
        config_.netFlags = 1;
        simDevice_.emplace(config_);
        endpoint_.emplace(&*simDevice_, kDevAddress, kPort);
        // The device's interface gets the address the device has just accepted, unless the
        // test says otherwise.
        endpoint_->SetAddressChanged([this](const std::string&, const std::string& to) {
            std::string output;
            if (interfaceTakesAddress_ &&
                !RunIp(tool_, dev_, {"address", "add", to + "/24", "dev", kDevInterface},
                       &output)) {
                ipFailures_.push_back(output);
            }
        });
        std::string error;
        {
            ScopedNamespace inDev(dev_);
            ASSERT_TRUE(inDev.Entered());
            ASSERT_TRUE(endpoint_->Start(&error)) << error;
        }
        link_.SetReplyArea(&area_);
        ASSERT_TRUE(link_.Open());
        ASSERT_EQ(link_.LocalAddress(), kPcAddress);
        entry_.netFlags = config_.netFlags;
        entry_.address = kDevAddress;
        entry_.port = kPort;
        std::strcpy(entry_.name, config_.name.c_str());
    }

    void TearDown() override {
        link_.Close();
        if (endpoint_) {
            endpoint_->Stop();
        }
        SubnetTest::TearDown();
    }

    int Assign(int retries) {
        return assignment_.AssignAddress(&window_, &link_, nullptr, false, entry_, "", kPort,
                                         kEchoTimeoutMs, retries);
    }

    SimConfig config_;
    std::optional<SimDevice> simDevice_;
    std::optional<SimUdpEndpoint> endpoint_;
    std::atomic<bool> interfaceTakesAddress_{true};
    std::vector<std::string> ipFailures_;  // written by the endpoint's thread before it stops
    ReplyArea area_;
    CUdpLink link_;
    FakeWindow window_;
    TestWorker worker_{&window_};
    CAddressAssignment assignment_{worker_};
    DeviceEntry entry_;
};

TEST_F(SimulatedDeviceTest, DeviceTakesTheFirstFreeAddressAndAnswersThere) {
    EXPECT_EQ(Assign(3), 1);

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
    EXPECT_TRUE(simDevice_->AssignedAddress(taken));
}

}  // namespace
}  // namespace quorvane::test
