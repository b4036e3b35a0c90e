#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery/CAddressAssignment.h"
#include "discovery/DeviceEntry.h"
#include "platform/ArpService.h"
#include "platform/EchoService.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "protocol/Requests.h"
#include "support/FakeWindow.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedLink.h"
#include "support/TestWorker.h"

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;
using Action = ScriptedLink::Action;

// Test names from the cases' own names.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

constexpr int kPort = 20822;
// Short: the echo and ARP services are scripted, so no host resolves anything in this time.
constexpr int kTimeoutMs = 20;

// The result is in network byte order, as in_addr holds it, so code that wants the last octet
// applies ntohl first.
uint32_t Ip(const char* dotted) {
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &address), 1) << dotted;
    return address.s_addr;
}

std::string Dotted(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    // inet_ntoa returns a static buffer that its next call overwrites; the std::string copies it
    // at once.
    return inet_ntoa(in);
}

uint32_t InNetwork(int octet) {
    return Ip(("192.168.1." + std::to_string(octet)).c_str());
}

// Echo requests answered as the test says, all recorded.
class ScriptedEcho : public EchoService {
public:
    struct Request {
        uint32_t address;
        int timeoutMs;
    };

    bool Open() override {
        ++opens;
        isOpen = openError == 0;
        return isOpen;
    }
    bool Echo(uint32_t address, int timeoutMs) override {
        // Recorded before the hook runs, so onEcho already finds the current request in the list.
        // The answer is worked out after the hook and can depend on what it changed.
        requests.push_back({address, timeoutMs});
        if (onEcho) {
            onEcho();
        }
        return isOpen && answers(address);
    }
    void Close() override {
        // A Close without an open service is not counted, so after successful openings closes ==
        // opens means that none was left open.
        if (isOpen) {
            ++closes;
        }
        isOpen = false;
    }
    int LastError() const override { return openError; }

    std::vector<std::string> Addresses() const {
        std::vector<std::string> addresses;
        for (const Request& request : requests) {
            addresses.push_back(Dotted(request.address));
        }
        return addresses;
    }

    // Takes the address in network byte order; by default nobody answers, so an address looks
    // vacant.
    std::function<bool(uint32_t)> answers = [](uint32_t) { return false; };
    std::function<void()> onEcho;
    int openError = 0;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;
    std::vector<Request> requests;
};

// An ARP table given by the test; every deletion is recorded and refused, as for a user
// without the rights to delete.
class ScriptedArp : public ArpService {
public:
    bool Read(std::vector<ArpEntry>* entries) override {
        ++reads;
        if (readError != 0) {
            return false;
        }
        *entries = table;
        return true;
    }
    bool DeleteEntry(uint32_t address, const std::string& device) override {
        // The table itself stays as it is, so a later Read still returns the entry.
        deleted.emplace_back(Dotted(address), device);
        return false;
    }
    int LastError() const override { return readError; }

    std::vector<ArpEntry> table;
    int readError = 0;
    int reads = 0;
    std::vector<std::pair<std::string, std::string>> deleted;
};

ArpEntry Entry(const char* address, const char* device) {
    ArpEntry entry;
    entry.address = Ip(address);
    entry.device = device;
    entry.flags = 2;
    entry.hardwareAddress = "02:00:00:00:00:01";
    return entry;
}

Frame SetIpReply(uint8_t status) {
    return FrameBuilder(RPL_SET_IP).Add(status).Finish();
}

// A device in network mode 1 chosen on the datagram link, the PC at 192.168.1.5.
class AddressAssignmentTest : public ::testing::Test {
protected:
    AddressAssignmentTest() {
        link.SetReplyArea(&area);
        serialLink.SetReplyArea(&area);
        device.netFlags = 1;
        device.address = "0.0.0.0";
        std::strcpy(device.name, "Gateway 7");
    }

    // Uses the datagram link; an empty requested asks for a scan. retries counts repeats, so the
    // default 3 lets a silent address have 4 echo requests.
    int Assign(const std::string& requested, int retries = 3) {
        return assignment.AssignAddress(&window, &link, &serialLink, false, device, requested,
                                        kPort, kTimeoutMs, retries);
    }

    // The device answers echo requests at its new address once it has been sent Set IP Address.
    void DeviceAnswersAfterSetIp() {
        // The condition is looked up at each echo request, so the vacancy check before Set IP
        // Address meets silence and the check after it gets an answer, whatever the address.
        echo.answers = [this](uint32_t) { return !link.SentOfType(REQ_SET_IP).empty(); };
    }

    // Members are built in this order and destroyed in reverse. The variable is set before the
    // others exist, and it puts the scan into 192.168.1.x.
    ScopedEnv local{"QUORVANE_LOCAL_ADDRESS", "192.168.1.5"};
    FakeWindow window;
    TestWorker worker{&window};
    // Declared before the links, which must be destroyed before the area they file into.
    ReplyArea area;
    ScriptedLink link;
    ScriptedLink serialLink;
    ScriptedEcho echo;
    ScriptedArp arp;
    CAddressAssignment assignment{worker, echo, arp};
    DeviceEntry device;
};

// ---- FindVacantAddress -------------------------------------------------------------------

struct ScanCase {
    const char* name;
    std::set<int> answering;  // last octets that answer echo requests
    int expectedOctet;        // 0: none free
};

// GoogleTest prints a parameter with this operator when a case fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const ScanCase& scan) {
    return out << scan.name;
}

class VacantScanTest : public AddressAssignmentTest,
                       public ::testing::WithParamInterface<ScanCase> {};

TEST_P(VacantScanTest, OffersTheFirstSilentAddressInOrderAndNeverDot127) {
    const ScanCase& scan = GetParam();
    echo.answers = [&](uint32_t address) {
        return scan.answering.count(static_cast<int>(ntohl(address) & 0xFF)) != 0;
    };
    constexpr int kRetries = 2;

    const uint32_t found = assignment.FindVacantAddress(kTimeoutMs, kRetries);

    EXPECT_EQ(found, scan.expectedOctet == 0 ? 0U : InNetwork(scan.expectedOctet)) << Dotted(found);
    // Candidates in increasing order within the PC's /24, .127 never asked; an answering one
    // is left at its first answer, the offered one had all retries + 1 requests.
    std::vector<std::string> expected;
    // With nothing free the scan runs through to .254, which makes 253 requests without .127.
    const int last = scan.expectedOctet == 0 ? 254 : scan.expectedOctet;
    for (int octet = 1; octet <= last; ++octet) {
        if (octet == 127) {
            continue;
        }
        const int requests = scan.answering.count(octet) != 0 ? 1 : kRetries + 1;
        for (int i = 0; i < requests; ++i) {
            expected.push_back("192.168.1." + std::to_string(octet));
        }
    }
    EXPECT_EQ(echo.Addresses(), expected);
    for (const ScriptedEcho::Request& request : echo.requests) {
        EXPECT_EQ(request.timeoutMs, kTimeoutMs);
    }
    EXPECT_EQ(echo.opens, 1);
    EXPECT_EQ(echo.closes, 1);
    EXPECT_TRUE(window.StatusLines().empty());
}

std::set<int> Octets(int from, int to) {
    std::set<int> octets;
    for (int octet = from; octet <= to; ++octet) {
        octets.insert(octet);
    }
    return octets;
}

// LowerHalfTaken answers up to .126, so the step over .127 decides its result. AllTaken expects 0,
// the value that means no address.
INSTANTIATE_TEST_SUITE_P(Scans, VacantScanTest,
                         ::testing::Values(ScanCase{"AllFree", {}, 1},
                                           ScanCase{"PcAndNeighboursAnswer", {1, 2, 5}, 3},
                                           ScanCase{"LowerHalfTaken", Octets(1, 126), 128},
                                           ScanCase{"AllTaken", Octets(1, 254), 0}),
                         CaseName());

// The table mixes two interfaces and an address outside the PC's network; deletion is tried for
// all three although DeleteEntry refuses each time.
TEST_F(AddressAssignmentTest, ScanFirstEmptiesTheArpTableIgnoringRefusals) {
    arp.table = {Entry("192.168.1.1", "eth0"), Entry("192.168.1.9", "eth0"),
                 Entry("10.0.0.1", "wlan0")};

    EXPECT_EQ(assignment.FindVacantAddress(kTimeoutMs, 0), InNetwork(1));

    using Deleted = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(arp.deleted,
              (Deleted{{"192.168.1.1", "eth0"}, {"192.168.1.9", "eth0"}, {"10.0.0.1", "wlan0"}}));
}

TEST_F(AddressAssignmentTest, ScanWithRetryCountZeroAsksEachCandidateOnce) {
    // .1 to .3 answer and .4 stays silent, so four requests settle the scan.
    echo.answers = [](uint32_t address) { return (ntohl(address) & 0xFF) < 4; };

    EXPECT_EQ(assignment.FindVacantAddress(kTimeoutMs, 0), InNetwork(4));
    EXPECT_EQ(echo.Addresses(),
              (Lines{"192.168.1.1", "192.168.1.2", "192.168.1.3", "192.168.1.4"}));
}

TEST_F(AddressAssignmentTest, CancelStopsTheScan) {
    // As every address answers at once, request 10 goes to .10, and the scan would otherwise run
    // on to .254.
    echo.answers = [](uint32_t) { return true; };
    echo.onEcho = [&] {
        if (echo.requests.size() == 10) {
            worker.Cancel();
        }
    };

    EXPECT_EQ(Assign(""), 0);

    // The request during which the cancel came is the last one.
    EXPECT_EQ(echo.requests.size(), 10U);
    EXPECT_EQ(echo.closes, echo.opens);
    // A cancelled scan shows no line, unlike a scan that found nothing vacant.
    EXPECT_TRUE(window.StatusLines().empty());
    EXPECT_TRUE(link.SentOfType(REQ_SET_IP).empty());
}

// ---- AssignAddress: when nothing is to be done -------------------------------------------

struct NoWorkCase {
    const char* name;
    bool useSerial;
    uint8_t netFlags;
};

std::ostream& operator<<(std::ostream& out, const NoWorkCase& c) {
    return out << c.name;
}

class NoAssignmentTest : public AddressAssignmentTest,
                         public ::testing::WithParamInterface<NoWorkCase> {};

TEST_P(NoAssignmentTest, SucceedsWithoutArpIcmpOrSetIpTraffic) {
    device.netFlags = GetParam().netFlags;
    // Upper bits of the flags are not the mode.
    device.netFlags = static_cast<uint8_t>(device.netFlags | 0xF0);

    EXPECT_EQ(assignment.AssignAddress(&window, &link, &serialLink, GetParam().useSerial, device,
                                       "", kPort, kTimeoutMs, 3),
              1);

    EXPECT_EQ(arp.reads, 0);
    EXPECT_EQ(echo.opens, 0);
    EXPECT_TRUE(echo.requests.empty());
    EXPECT_EQ(link.SentCount(), 0);
    EXPECT_EQ(serialLink.SentCount(), 0);
    EXPECT_EQ(device.address, "0.0.0.0");
    EXPECT_TRUE(window.Events().empty());
}

// SerialLinkModeOne has the mode that does get an address on the datagram link, so there the
// serial link alone rules the assignment out; the other cases use the datagram link with a
// different mode.
INSTANTIATE_TEST_SUITE_P(Cases, NoAssignmentTest,
                         ::testing::Values(NoWorkCase{"SerialLinkModeOne", true, 1},
                                           NoWorkCase{"ModeZero", false, 0},
                                           NoWorkCase{"ModeTwo", false, 2},
                                           NoWorkCase{"ModeThree", false, 3}),
                         CaseName());

// ---- AssignAddress: the road to success ---------------------------------------------------

TEST_F(AddressAssignmentTest, GivesTheFoundAddressByBroadcastAndChecksTheDevice) {
    device.kind = 2;
    device.addrLen = 3;
    link.QueueReply(SetIpReply(0x00));
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(Assign(""), 1);

    EXPECT_EQ(device.address, "192.168.1.1");
    const std::vector<ScriptedLink::SentFrame> sent = link.Sent();
    ASSERT_EQ(sent.size(), 1U);
    // The letters QV and the type, the four address bytes, then the name padded with zeros to 24
    // bytes. The last 0 holds the checksum's place and is left out of the comparison.
    const Frame expected = {'Q', 'V', 0x81, 192, 168, 1, 1, 'G', 'a', 't', 'e',
                            'w', 'a', 'y',  ' ', '7', 0, 0, 0,   0,   0,   0,
                            0,   0,   0,    0,   0,   0, 0, 0,   0,   0};
    Frame withoutChecksum = sent[0].bytes;
    ASSERT_EQ(withoutChecksum.size(), 32U);
    withoutChecksum.pop_back();
    EXPECT_EQ(withoutChecksum, Frame(expected.begin(), expected.end() - 1));
    // The checksum is the low byte of the sum of the 31 bytes before it: here 1467, which is
    // 0x5BB, so 0xBB.
    unsigned sum = 0;
    for (uint8_t byte : withoutChecksum) {
        sum += byte;
    }
    EXPECT_EQ(sent[0].bytes.back(), static_cast<uint8_t>(sum));
    EXPECT_TRUE(sent[0].target.broadcast);
    EXPECT_EQ(sent[0].target.port, kPort);
    // Scan (4 requests to .1), check before (4), check after: the first answer ends it.
    EXPECT_EQ(echo.requests.size(), 9U);
    EXPECT_EQ(echo.opens, 3);
    EXPECT_EQ(echo.closes, 3);
    EXPECT_TRUE(window.StatusLines().empty());
}

TEST_F(AddressAssignmentTest, TypedAddressForgetsOnlyItsFirstCachedEntry) {
    arp.table = {Entry("192.168.1.1", "eth0"), Entry("192.168.1.50", "eth0"),
                 Entry("192.168.1.50", "eth1")};
    link.QueueReply(SetIpReply(0x00));
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(Assign("192.168.1.50"), 1);

    EXPECT_EQ(device.address, "192.168.1.50");
    using Deleted = std::vector<std::pair<std::string, std::string>>;
    // Before the check that nobody answers, and again once the device has accepted.
    EXPECT_EQ(arp.deleted, (Deleted{{"192.168.1.50", "eth0"}, {"192.168.1.50", "eth0"}}));
    // No scan for a typed address.
    EXPECT_EQ(echo.Addresses().front(), "192.168.1.50");
}

// The in-use check leaves the host resolving the address; a device that takes it silently is
// heard only when the entry is forgotten before the echoes at the new address.
TEST_F(AddressAssignmentTest, ForgetsTheAddressAgainBetweenSetIpAndTheCheckThere) {
    arp.table = {Entry("192.168.1.50", "eth0")};
    link.QueueReply(SetIpReply(0x00));
    std::vector<size_t> deletionsBeforeEcho;
    echo.onEcho = [&] { deletionsBeforeEcho.push_back(arp.deleted.size()); };

    EXPECT_EQ(Assign("192.168.1.50", 1), 0);

    // Two echoes before Set IP Address, two after.
    EXPECT_EQ(deletionsBeforeEcho, (std::vector<size_t>{1, 1, 2, 2}));
    EXPECT_EQ(arp.reads, 2);
}

TEST_F(AddressAssignmentTest, AnUnreadableTableAfterSetIpDoesNotStopTheCheck) {
    link.QueueReply(SetIpReply(0x00));
    DeviceAnswersAfterSetIp();
    // From the last echo of the in-use check on, the table cannot be read.
    echo.onEcho = [this] {
        if (echo.requests.size() == 4) {
            arp.readError = EACCES;
        }
    };

    EXPECT_EQ(Assign("192.168.1.50"), 1);

    EXPECT_EQ(arp.reads, 2);
    EXPECT_TRUE(window.Events().empty());
}

TEST_F(AddressAssignmentTest, RetryCountZeroMakesSingleEchoRequests) {
    link.QueueReply(SetIpReply(0x00));
    echo.answers = [](uint32_t) { return false; };

    EXPECT_EQ(Assign("192.168.1.50", 0), 0);

    // One request before Set IP Address, one after.
    EXPECT_EQ(echo.Addresses(), (Lines{"192.168.1.50", "192.168.1.50"}));
    EXPECT_EQ(window.StatusLines(), (Lines{"> No echo from IP address 192.168.1.50"}));
}

// ---- AssignAddress: failures --------------------------------------------------------------

TEST_F(AddressAssignmentTest, TypedAddressThatAnswersIsRefusedWithoutSetIp) {
    // The address already answers during the check before Set IP Address, so it counts as taken.
    echo.answers = [](uint32_t address) { return address == Ip("192.168.1.77"); };

    EXPECT_EQ(Assign("192.168.1.77"), 0);

    EXPECT_EQ(window.LoggedLines(),
              (Lines{"> IP address 192.168.1.77 is being used by another device"}));
    EXPECT_TRUE(link.SentOfType(REQ_SET_IP).empty());
    EXPECT_EQ(device.address, "0.0.0.0");
    EXPECT_EQ(echo.closes, 1);
}

TEST_F(AddressAssignmentTest, TypedAddressThatAnswersInCodedModeRecords4121) {
    worker.SetCodedMessages(true);
    echo.answers = [](uint32_t) { return true; };

    EXPECT_EQ(Assign("192.168.1.77"), 0);

    EXPECT_TRUE(window.StatusLines().empty());
    EXPECT_EQ(worker.LastMessageId(), 4121);
}

TEST_F(AddressAssignmentTest, TypedAddressThatIsNoHostAddressIsRefusedWithItsReason) {
    const struct {
        std::string typed;
        const char* line;
    } cases[] = {
        {"0.0.0.0", "> IP address can't be blank"},
        {"255.255.255.255", "> IP address 255.255.255.255 is not valid"},
        {"not an address", "> IP address not an address is not valid"},
        {"192.168.1", "> IP address 192.168.1 is not valid"},
        {"192.168.1.256", "> IP address 192.168.1.256 is not valid"},
        {" 192.168.1.5", "> IP address  192.168.1.5 is not valid"},
        // One status line, whatever the text holds.
        {"192.168.1.5\n> Firmware upgrade: OK",
         "> IP address 192.168.1.5\\x0a> Firmware upgrade: OK is not valid"},
        {std::string("10.0.0.1\0", 9), "> IP address 10.0.0.1\\x00 is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        window.Clear();

        EXPECT_EQ(Assign(c.typed), 0);

        EXPECT_EQ(window.LoggedLines(), (Lines{c.line}));
    }
    EXPECT_EQ(arp.reads, 0);
    EXPECT_EQ(echo.opens, 0);
    EXPECT_EQ(link.SentCount(), 0);
}

TEST_F(AddressAssignmentTest, TypedAddressThatIsNotValidInCodedModeRecordsItsOwnNumber) {
    worker.SetCodedMessages(true);

    EXPECT_EQ(Assign("255.255.255.255"), 0);

    EXPECT_TRUE(window.StatusLines().empty());
    EXPECT_EQ(worker.LastMessageId(), 11200);
}

TEST_F(AddressAssignmentTest, NoVacantAddressFails) {
    echo.answers = [](uint32_t) { return true; };

    EXPECT_EQ(Assign(""), 0);

    EXPECT_EQ(window.LoggedLines(), (Lines{"> No vacant IP address found for device"}));
    EXPECT_EQ(link.SentCount(), 0);
}

TEST_F(AddressAssignmentTest, DeviceThatAcceptsButNeverAnswersEchoFailsWith4122) {
    // The echo service keeps its default silence: the vacancy check passes, the device accepts,
    // and the check after that fails.
    link.QueueReply(SetIpReply(0x00));

    EXPECT_EQ(Assign("192.168.1.60", 1), 0);

    EXPECT_EQ(window.LoggedLines(), (Lines{"> No echo from IP address 192.168.1.60"}));
    EXPECT_EQ(link.SentOfType(REQ_SET_IP).size(), 1U);
    // Two requests before Set IP Address and two after, each with the first time-out.
    ASSERT_EQ(echo.requests.size(), 4U);
    for (const ScriptedEcho::Request& request : echo.requests) {
        EXPECT_EQ(request.timeoutMs, kTimeoutMs);
    }
    // One opening for each of the two checks; a typed address needs no scan.
    EXPECT_EQ(echo.closes, 2);
}

TEST_F(AddressAssignmentTest, SetIpTimeOutsMakeThreeAttemptsWithDoublingPauses) {
    // Any check after Set IP Address would be answered and add a ninth echo request, so the count
    // of 8 below proves there was none. Retries 7 give the 8 requests before it and do not change
    // the three attempts.
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(Assign("192.168.1.60", 7), 0);

    EXPECT_EQ(window.LoggedLines(),
              (Lines{"> Set IP Address Request Time out", "> Set IP Address Request Time out",
                     "> Set IP Address Request Time out"}));
    const std::vector<ScriptedLink::SentFrame> sent = link.Sent();
    ASSERT_EQ(sent.size(), 3U);
    // Wait t and sleep t before the second attempt, 2t and 2t before the third.
    using std::chrono::milliseconds;
    // With 20 ms these are at least 40 ms and 80 ms. They are lower bounds, as a busy machine
    // lengthens the gaps.
    EXPECT_GE(sent[1].at - sent[0].at, milliseconds(2 * kTimeoutMs));
    EXPECT_GE(sent[2].at - sent[1].at, milliseconds(4 * kTimeoutMs));
    // Fails before checking the device.
    EXPECT_EQ(echo.requests.size(), 8U);
}

TEST_F(AddressAssignmentTest, SetIpTimeOutsInCodedModeShowNothingAndRecord4179) {
    worker.SetCodedMessages(true);

    EXPECT_EQ(Assign("192.168.1.60", 0), 0);

    EXPECT_TRUE(window.StatusLines().empty());
    EXPECT_EQ(worker.LastMessageId(), 4179);
    EXPECT_EQ(link.SentOfType(REQ_SET_IP).size(), 3U);
}

TEST_F(AddressAssignmentTest, LateAcceptanceAfterATimeOutIsChecked) {
    // The time-out line is shown, and the device then answers at the doubled time-out.
    link.Queue(REQ_SET_IP, ScriptedLink::Silent());
    // Goes into the same queue behind the silent action, so the second attempt is the one
    // accepted.
    link.QueueReply(SetIpReply(0x00));
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(Assign("192.168.1.60", 0), 1);

    EXPECT_EQ(window.LoggedLines(), (Lines{"> Set IP Address Request Time out"}));
    ASSERT_EQ(echo.requests.size(), 2U);
    // The doubling made for the second attempt carries over to the echo check after it: 40 ms
    // instead of 20.
    EXPECT_EQ(echo.requests[1].timeoutMs, 2 * kTimeoutMs);
    EXPECT_EQ(device.address, "192.168.1.60");
}

TEST_F(AddressAssignmentTest, RestartRequestGivesThreeFreshAttempts) {
    // Status 0x0F: the device's texts are fetched (here it has none to give), then the count of
    // attempts starts over. A time-out of 0 keeps the pauses out of the test.
    for (const Action& action :
         {ScriptedLink::Silent(), ScriptedLink::Silent(), ScriptedLink::Reply(SetIpReply(0x0F)),
          ScriptedLink::Silent(), ScriptedLink::Silent(), ScriptedLink::Reply(SetIpReply(0x00))}) {
        // The 0x0F arrives at the third attempt, which would have been the last. The count starts
        // over, so the acceptance at attempt 6 is the third of the new round.
        link.Queue(REQ_SET_IP, action);
    }
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(assignment.AssignAddress(&window, &link, &serialLink, false, device, "192.168.1.60",
                                       kPort, 0, 0),
              1);

    EXPECT_EQ(link.SentOfType(REQ_SET_IP).size(), 6U);
    EXPECT_EQ(device.address, "192.168.1.60");
}

TEST_F(AddressAssignmentTest, EndlessRestartRequestsEndAfterTenRestarts) {
    // A responder answers without limit, where a queue would have to hold the right number of
    // replies.
    link.SetResponder(REQ_SET_IP,
                      [](const Frame&) { return ScriptedLink::Reply(SetIpReply(0x0F)); });

    EXPECT_EQ(assignment.AssignAddress(&window, &link, &serialLink, false, device, "192.168.1.60",
                                       kPort, 0, 0),
              0);

    // Replies 1 to 10 each start the count over; after the tenth, three more attempts use up the
    // last round, 13 in all.
    EXPECT_EQ(link.SentOfType(REQ_SET_IP).size(), 10U + 3U);
}

struct RefusalCase {
    const char* name;
    uint8_t status;
    bool coded;
    Lines lines;
    int setIpRequests;
    int lastMessageId;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class SetIpStatusTest : public AddressAssignmentTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SetIpStatusTest, StatusByteDecidesAsTheStatusHandlerSays) {
    const RefusalCase& refusal = GetParam();
    worker.SetCodedMessages(refusal.coded);
    link.SetResponder(
        REQ_SET_IP, [&](const Frame&) { return ScriptedLink::Reply(SetIpReply(refusal.status)); });
    // The echo check would succeed, so a result of 0 comes from the status.
    DeviceAnswersAfterSetIp();

    EXPECT_EQ(Assign("192.168.1.60", 0), 0);

    EXPECT_EQ(window.LoggedLines(), refusal.lines);
    EXPECT_EQ(static_cast<int>(link.SentOfType(REQ_SET_IP).size()), refusal.setIpRequests);
    EXPECT_EQ(worker.LastMessageId(), refusal.lastMessageId);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SetIpStatusTest,
    ::testing::Values(
        // The status handler shows the status's message, and the step then reports the
        // failure that lastMessageId names, as every exchange does.
        RefusalCase{"NonRecoverable",
                    0x41,
                    false,
                    {"> Header checksum error", "> Header checksum error"},
                    1,
                    4610},
        RefusalCase{"NonRecoverableCoded", 0x41, true, {}, 1, 4610},
        RefusalCase{"RecoverableTriesThreeTimes",
                    0x21,
                    false,
                    {"> Device not ready", "> Device not ready", "> Device not ready"},
                    3,
                    4608},
        RefusalCase{"UnknownStatusTriesThreeTimes",
                    0x50,
                    false,
                    {"> Unknown device status 0x50", "> Unknown device status 0x50",
                     "> Unknown device status 0x50"},
                    3,
                    11400}),
    CaseName());

// ---- Host services that fail --------------------------------------------------------------

struct ServiceFailure {
    const char* name;
    bool arpFails;  // else the ICMP service cannot be opened
    bool coded;
    bool typed;  // a typed address, else a scan
    Lines lines;
    int lastMessageId;
};

std::ostream& operator<<(std::ostream& out, const ServiceFailure& c) {
    return out << c.name;
}

class ServiceFailureTest : public AddressAssignmentTest,
                           public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(ServiceFailureTest, ShowsTheSystemTextOrRecordsTheCode) {
    const ServiceFailure& failure = GetParam();
    worker.SetCodedMessages(failure.coded);
    if (failure.arpFails) {
        // The fake returns this code from LastError, and the expected lines hold strerror of the
        // same code, so the wording follows the system's.
        arp.readError = EACCES;
    } else {
        echo.openError = EPERM;
    }

    EXPECT_EQ(Assign(failure.typed ? "192.168.1.60" : ""), 0);

    EXPECT_EQ(window.LoggedLines(), failure.lines);
    EXPECT_EQ(worker.LastMessageId(), failure.lastMessageId);
    // Both kinds of failure stop the work before the first echo request and before a frame is
    // sent.
    EXPECT_TRUE(echo.requests.empty());
    EXPECT_EQ(link.SentCount(), 0);
}

// Typed addresses in coded mode record a number for the service that failed, 4178 for echo and
// 4177 for ARP; a coded scan records 4140 for either, because the assignment then fails as having
// found nothing.
INSTANTIATE_TEST_SUITE_P(
    Failures, ServiceFailureTest,
    ::testing::Values(
        ServiceFailure{"TypedIcmp", false, false, true, {std::strerror(EPERM)}, 0},
        ServiceFailure{"TypedIcmpCoded", false, true, true, {}, 4178},
        ServiceFailure{"TypedArp", true, false, true, {std::strerror(EACCES)}, 0},
        ServiceFailure{"TypedArpCoded", true, true, true, {}, 4177},
        // The scan shows the system's text in every mode, then the assignment fails as having
        // found nothing.
        ServiceFailure{"ScanIcmp",
                       false,
                       false,
                       false,
                       {std::strerror(EPERM), "> No vacant IP address found for device"},
                       0},
        ServiceFailure{"ScanIcmpCoded", false, true, false, {std::strerror(EPERM)}, 4140},
        ServiceFailure{"ScanArpCoded", true, true, false, {std::strerror(EACCES)}, 4140}),
    CaseName());

}  // namespace
}  // namespace quorvane::test
