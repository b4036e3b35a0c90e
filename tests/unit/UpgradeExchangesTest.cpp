/*
 * Checks the six requests of an upgrade against scripted links: the bytes sent, where they go, how
 * failures are retried, which lines or message ids remain, and how a cancel or the completion
 * policy ends the work. A test scripts a link's answers by request type, runs one exchange through
 * the fixture, and then reads the link's list of sent frames and the events that reached the fake
 * window. The fixture's parameters tie links, files, modules and matches together; tests change
 * them after the exchanges object is made and rely on the next call seeing the change. Timing is
 * measured on the real clock, so the waits are kept to tens of milliseconds and checked as lower
 * bounds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "files/FileRecord.h"
#include "protocol/Checksum.h"
#include "protocol/ReplyArea.h"
#include "protocol/Requests.h"
#include "support/FakeWindow.h"
#include "support/ScriptedLink.h"
#include "support/TestWorker.h"
#include "support/UfdBuilder.h"
#include "upgrade/CUpgradeExchanges.h"

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// The address length that the helpers below build on: in a request the address fills bytes 3 and
// 4, and what follows starts at 3 + kL.
constexpr int kL = 2;
const uint8_t kMid[kL] = {1, 2};
const char* const kHost = "127.0.0.5";
// The port a module answered from, and the job's port, where every request goes: devices
// answer from another port than the one they hear on.
constexpr int kModulePort = 4000;
// Differs from kModulePort so that a request sent to the port the module answered from fails the
// port checks.
constexpr int kJobPort = 20822;

// The lines the exchanges show.
const char* const kSendConnect = "> Send connection request failure";
const char* const kConnectChecksum = "> Invalid Connection Request checksum";
const char* const kConnectMismatch = "> MID Connect mismatch";
const char* const kSendConfirm =
    "> An error occurred when attempting to send a Connection Confirmation command";
const char* const kConfirmChecksum = "> Invalid Connection Confirmation Request checksum";
const char* const kSendHeader = "> Send header request failure";
const char* const kHeaderChecksum = "> Invalid Upgrade Header Request checksum";
const char* const kHeaderMismatch = "> MID Upgrade Header mismatch";
const char* const kSendCode = "> Send code request failure";
const char* const kCodeChecksum = "> Invalid Upgrade Code Request checksum";
const char* const kCodeMismatch = "> MID Upgrade Code mismatch";
const char* const kPacketMismatch = "> Packet number doesn't match";
const char* const kSendDisconnect = "> Send disconnection request failure";
const char* const kDisconnectChecksum = "> Invalid Disconnect Request checksum";
const char* const kDisconnectMismatch = "> MID Disconnect mismatch";
const char* const kSendAllDone = "> Send all upgrade done request failure";
const char* const kAllDoneChecksum = "> Invalid All Upgrades Done Request checksum";
// Lines of the status handling: 0x21, 0x41, and the device's text for 0x01 and 0x0F.
const char* const kNotReady = "> Device not ready";
const char* const kHeaderError = "> Header checksum error";
// The text that NotifyAnswer sends. Device texts are shown with "<", while the exchanges' own
// lines begin with ">".
const char* const kBusy = "< Busy";

enum class Request { Connect, Confirm, Header, Code, Disconnect, AllDone };

// Gives the type byte that stands at index 2 of the request's frame; the tests use it both to
// script answers and to pick out sent frames.
uint8_t TypeOf(Request request) {
    switch (request) {
        case Request::Connect:
            return REQ_CONNECT;
        case Request::Confirm:
            return REQ_CONFIRM;
        case Request::Header:
            return REQ_UPGRADE_HEADER;
        case Request::Code:
            return REQ_UPGRADE_CODE;
        case Request::Disconnect:
            return REQ_DISCONNECT;
        case Request::AllDone:
            return REQ_ALL_DONE;
    }
    // Reached only with a value outside the enum.
    return 0;
}

// What the device does with one request.
struct Ev {
    // The first two give no reply at all. The last three start from a good answer and spoil one
    // part of it, so a test meets a single fault at a time.
    enum Kind { Silent, SendFails, Answer, BadChecksum, OtherModule, OtherPacket };
    Kind kind = Silent;
    // Goes into the reply as it is; 0 is the status the exchanges accept without a further step.
    uint8_t status = 0;
    int delayMs = 0;
};
const Ev kSilent{Ev::Silent};
const Ev kSendFails{Ev::SendFails};
const Ev kOk{Ev::Answer, 0};
const Ev kBadChecksum{Ev::BadChecksum};
const Ev kOtherModule{Ev::OtherModule};
const Ev kOtherPacket{Ev::OtherPacket};
// Despite the word, this makes an event and not a bare status: a well-formed answer whose
// checksum, address and packet number are right, so the reaction comes from the status alone.
Ev Status(uint8_t status) {
    return Ev{Ev::Answer, status};
}
Ev OkAfter(int delayMs) {
    return Ev{Ev::Answer, 0, delayMs};
}

// The device's answer to a request: its address (or another module's), for a code request its
// packet number (or the next), the status and the checksum (or a wrong one).
Frame AnswerTo(const Frame& request, const Ev& ev) {
    // Byte 2 of the request is its type, after the two fixed lead bytes, and it decides the type
    // of the reply.
    FrameBuilder builder(ReplyTypeOf(request[2]));
    uint8_t address[kL] = {request[3], request[4]};
    if (ev.kind == Ev::OtherModule) {
        // Changing the last address byte turns 1, 2 into 1, 3. For All Upgrades Done, where the
        // request carries 0xFF, 0xFF, the cast wraps it to 0xFF, 0x00.
        address[kL - 1] = static_cast<uint8_t>(address[kL - 1] + 1);
    }
    builder.Add(address, kL);
    if (request[2] == REQ_UPGRADE_CODE) {
        // The packet number follows the address, high byte first: 0x01 and 0x2B make 299.
        int packet = (request[3 + kL] << 8) | request[4 + kL];
        if (ev.kind == Ev::OtherPacket) {
            // The mask keeps the number in two bytes, so the one after 0xFFFF is 0.
            packet = (packet + 1) & 0xFFFF;
        }
        builder.Add(static_cast<uint8_t>(packet >> 8)).Add(static_cast<uint8_t>(packet));
    }
    Frame reply = builder.Add(ev.status).Finish();
    if (ev.kind == Ev::BadChecksum) {
        // Spoiled after Finish has put the checksum at the end. Adding 1 modulo 256 cannot give
        // the same byte again, so the checksum is wrong whatever the frame holds.
        reply.back() = static_cast<uint8_t>(reply.back() + 1);
    }
    return reply;
}

// The device's one notification text, echoing the request's address and sequence number.
Frame NotifyAnswer(const Frame& request) {
    // The echo below copies kL + 1 bytes from index 3, the address and the sequence number after
    // it. The text is preceded by its length, 4 for this one.
    const std::string text = "Busy";
    return FrameBuilder(RPL_NOTIFY)
        .Add(request.data() + 3, kL + 1)
        .Add(static_cast<uint8_t>(text.size()))
        .Add(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()))
        .Add(1)
        .Finish();
}

ModuleInfo MakeModule() {
    ModuleInfo module;
    std::strcpy(module.model, "QV-100");
    std::strcpy(module.hwModule, "IO8");
    std::memcpy(module.mid, kMid, kL);
    module.addressLength = kL;
    module.address = kHost;
    module.port = kModulePort;
    return module;
}

// The size is taken from the contents, so the two agree. Tests that need a file whose size claims
// too much set the fields by hand.
FileRecord MakeFile(const std::vector<uint8_t>& bytes) {
    FileRecord file;
    file.name = "a.ufd";
    file.contents = bytes;
    file.size = static_cast<int32_t>(bytes.size());
    file.state = FilePassed;
    return file;
}

// Converts to a floating-point count, so fractions of a millisecond are not cut off before the
// gaps are compared.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class UpgradeExchangesTest : public ::testing::Test {
protected:
    UpgradeExchangesTest() {
        // Both links write into the one reply area and need the address length to match the frames
        // built here. Tests that make links of their own have to repeat this set-up.
        for (ScriptedLink* link : {&serial, &udp}) {
            link->SetReplyArea(&area);
            link->SetAddressLength(kL);
            // Statuses 0x01 and 0x0F make the exchanges ask for the device's texts, so this
            // request is answered from the start and a script need not mention it.
            link->SetResponder(REQ_GET_NOTIFY, [](const Frame& request) {
                return ScriptedLink::Reply(NotifyAnswer(request));
            });
        }
        // The module and the file get index 0 in their tables, the indices that Run passes on.
        modules.Add(MakeModule());
        // One code packet of 16 bytes.
        files.Add(MakeFile(UfdBuilder().CodeSize(16).Bytes()));
        params.ownerWindow = &owner;
        params.serialLink = &serial;
        params.datagramLink = &udp;
        // Serial is the default way. Tests that look at the target address or port set this to
        // false and use the datagram link.
        params.useSerial = true;
        params.udpPort = kJobPort;
        // The first time-out, called t0 below. It is short because tests really wait for it, and
        // some waits double twice, to 120 ms.
        params.replyTimeoutMs = 30;
        // Two retries after the first try, so a request that keeps failing in a counted way is
        // sent three times.
        params.retryCount = 2;
        params.files = &files;
        params.modules = &modules;
        params.matches = &matches;
    }

    // The requests of one type meet these events in turn, and `after` once they are used up.
    void Script(ScriptedLink& link, uint8_t type, std::vector<Ev> events, Ev after = kSilent) {
        // The responder is kept by the link and runs long after this function has returned, so the
        // queue lives in a shared pointer; copies of the responder use up the same queue. The link
        // is captured by reference and must outlive its responder.
        auto queue = std::make_shared<std::deque<Ev>>(events.begin(), events.end());
        link.SetResponder(type, [&link, queue, after](const Frame& request) {
            // With the events {silent, bad checksum}, the first request of the type goes
            // unanswered, the second gets a wrong checksum, and from the third on `after` decides.
            Ev ev = after;
            if (!queue->empty()) {
                ev = queue->front();
                queue->pop_front();
            }
            switch (ev.kind) {
                case Ev::Silent:
                    return ScriptedLink::Silent();
                case Ev::SendFails:
                    return ScriptedLink::SendFailure();
                case Ev::OtherPacket:
                    // Stands for a link that lets every packet number through, so that the
                    // exchange's own check is reached.
                    link.SetExpectedPacketNumber(link.ExpectedPacketNumber() + 1);
                    break;
                default:
                    break;
            }
            return ScriptedLink::Reply(AnswerTo(request, ev), ev.delayMs);
        });
    }

    // Lets the tables name a request as data. It uses module 0 and file 0, and for a header or
    // code request it runs the whole step with its recovery, not just one exchange.
    bool Run(Request request) {
        switch (request) {
            case Request::Connect:
                return exchanges.ConnectionRequest(0);
            case Request::Confirm:
                return exchanges.ConnectionConfirmation(0);
            case Request::Header:
                return exchanges.UpgradeHeader(0, 0);
            case Request::Code:
                return exchanges.UpgradeCode(0, 0);
            case Request::Disconnect:
                return exchanges.Disconnect(0);
            case Request::AllDone:
                return exchanges.AllUpgradesDone(0);
        }
        return false;
    }

    // Time from the index-th request of a type (0-based) to the next frame sent, or to end.
    static double GapAfter(const std::vector<ScriptedLink::SentFrame>& sent, uint8_t type,
                           size_t index, Clock::time_point end) {
        size_t seen = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            // The order of the test matters: seen is raised only for frames of the wanted type,
            // because the right side is not evaluated for the others.
            if (sent[i].bytes[2] != type || seen++ != index) {
                continue;
            }
            // The next frame may be of another type, such as a Confirmation or a notification
            // request. Behind the last frame the gap runs to `end`, so the caller has to take that
            // time right after the run.
            const Clock::time_point next = i + 1 < sent.size() ? sent[i + 1].at : end;
            return Ms(next - sent[i].at);
        }
        // Marks the test as failed without leaving it; the 0 returned then fails a gap check as
        // well unless its bound is 0 or less.
        ADD_FAILURE() << "no request " << index;
        return 0;
    }

    // Keeps the order of sending across types, which SentOfType cannot show; the recovery tests
    // depend on it.
    std::vector<uint8_t> Types(const ScriptedLink& link) const {
        std::vector<uint8_t> types;
        for (const ScriptedLink::SentFrame& frame : link.Sent()) {
            types.push_back(frame.bytes[2]);
        }
        return types;
    }

    // Handed to the exchanges as their question whether to stop. An unset cancelWhen means no
    // cancel, and the count lets a test check how often the question was asked.
    bool CheckPoint() {
        ++checkPoints;
        return cancelWhen ? cancelWhen() : false;
    }

    // The area outlives the links, which wait for their late replies when destroyed.
    ReplyArea area;
    ScriptedLink serial;
    ScriptedLink udp;
    FakeWindow owner;
    TestWorker worker{&owner};
    FileTable files;
    ModuleTable modules;
    MatchTable matches;
    UpgradeJobParams params;
    std::function<bool()> cancelWhen;
    int checkPoints = 0;
    // Declared last because it is built from worker and params. The lambda looks up cancelWhen at
    // each call, so a test can set or replace it after construction.
    CUpgradeExchanges exchanges{worker, params, [this] { return CheckPoint(); }};
};

// ---------------------------------------------------------------------------------------------
// Frames and where they go.

TEST_F(UpgradeExchangesTest, RequestFramesAreExact) {
    const std::vector<uint8_t>& file = files[0].contents;
    // A header request carries the address and then the first 64 bytes of the file unchanged.
    Frame header = {0x51, 0x56, 0xA2, 0x01, 0x02};
    header.insert(header.end(), file.begin(), file.begin() + 64);
    // Taken over the whole frame so far, before the checksum byte itself is added.
    header.push_back(Checksum(header.data(), static_cast<int>(header.size())));
    struct Case {
        Request request;
        Frame frame;
    };
    // The last byte is the sum of those before it modulo 256. For Connect, 81 + 86 + 160 + 1 + 2 +
    // 67 + 84 is 481, or 0x1E1, which leaves 0xE1. Code requests have their own test, as they
    // depend on the file's blocks.
    const std::vector<Case> cases = {
        {Request::Connect, {0x51, 0x56, 0xA0, 0x01, 0x02, 'C', 'T', 0xE1}},
        {Request::Confirm, {0x51, 0x56, 0xA1, 0x01, 0x02, 'C', 'C', 0xD1}},
        {Request::Header, header},
        {Request::Disconnect, {0x51, 0x56, 0xA4, 0x01, 0x02, 'D', 'T', 0xE6}},
        {Request::AllDone, {0x51, 0x56, 0xA5, 0xFF, 0xFF, 'A', 'D', 0xCF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        Script(serial, TypeOf(c.request), {}, kOk);
        EXPECT_TRUE(Run(c.request));
        const std::vector<Frame> sent = serial.SentOfType(TypeOf(c.request));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.frame);
    }
    // A request accepted at the first try shows no line.
    EXPECT_TRUE(owner.StatusLines().empty());
}

TEST_F(UpgradeExchangesTest, EachRequestGoesWhereTheDeviceIsReached) {
    struct Case {
        const char* name;
        bool useSerial;
        // Only the low two bits count, and only their value 2 makes a request a broadcast: 6 has
        // the low bits 2 and broadcasts, while 0, 1 and 3 go to the module's own address.
        uint8_t netFlags;
        Request request;
        bool broadcast;
        int port;
    };
    const std::vector<Case> cases = {
        {"SerialConnect", true, 2, Request::Connect, false, 0},
        {"UnicastConnect", false, 0, Request::Connect, false, kJobPort},
        {"BroadcastOnlyConnect", false, 2, Request::Connect, true, kJobPort},
        {"OtherFlagBitsDoNotCount", false, 6, Request::Disconnect, true, kJobPort},
        {"NeedsAddressIsUnicast", false, 1, Request::Header, false, kJobPort},
        {"Mode3IsUnicast", false, 3, Request::Confirm, false, kJobPort},
        {"AllDoneIsAlwaysBroadcast", false, 0, Request::AllDone, true, kJobPort},
        {"SerialAllDone", true, 0, Request::AllDone, true, kJobPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New links for each row, so the counts start at zero and no script is left over. params
        // points at them and is set again in the next pass before it is used.
        ScriptedLink serialLink;
        ScriptedLink udpLink;
        serialLink.SetReplyArea(&area);
        udpLink.SetReplyArea(&area);
        serialLink.SetAddressLength(kL);
        udpLink.SetAddressLength(kL);
        params.serialLink = &serialLink;
        params.datagramLink = &udpLink;
        params.useSerial = c.useSerial;
        params.netFlags = c.netFlags;
        // The way the row expects; the other link must stay unused, which is checked after the
        // run.
        ScriptedLink& used = c.useSerial ? serialLink : udpLink;
        Script(used, TypeOf(c.request), {}, kOk);
        EXPECT_TRUE(Run(c.request));
        EXPECT_EQ((c.useSerial ? udpLink : serialLink).SentCount(), 0);
        const std::vector<ScriptedLink::SentFrame> sent = used.Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Broadcast flag and port concern datagrams, so the values in the serial rows are not
        // compared.
        if (!c.useSerial) {
            EXPECT_EQ(sent[0].target.broadcast, c.broadcast);
            EXPECT_EQ(sent[0].target.port, c.port);
            // For a broadcast the host is left unchecked, as no single module is meant.
            if (!c.broadcast) {
                EXPECT_EQ(sent[0].target.host, kHost);
            }
        }
    }
}

// A status that makes the device tell its texts: the notification request goes to the module
// the request concerned, on the same way; for All Upgrades Done to all modules.
TEST_F(UpgradeExchangesTest, StatusHandlingTalksToTheSameModule) {
    struct Case {
        Request request;
        uint8_t netFlags;
        Frame notify;
        bool broadcast;
        int port;
    };
    // The notification request repeats the address of the request that met the status, then the
    // sequence number 0. With the address 0xFF, 0xFF the sum is 1009, or 0x3F1, so the last byte
    // becomes 0xF1 in place of 0xF6.
    const std::vector<Case> cases = {
        {Request::Connect,
         0,
         {0x51, 0x56, 0xB1, 0x01, 0x02, 0x00, 'N', 'M', 0xF6},
         false,
         kJobPort},
        {Request::Disconnect,
         2,
         {0x51, 0x56, 0xB1, 0x01, 0x02, 0x00, 'N', 'M', 0xF6},
         true,
         kJobPort},
        {Request::AllDone, 0, {0x51, 0x56, 0xB1, 0xFF, 0xFF, 0x00, 'N', 'M', 0xF1}, true, kJobPort},
    };
    params.useSerial = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        // The fixture gave this responder to its own two links; a link made here starts without
        // it, and the device's text would not come.
        link.SetResponder(REQ_GET_NOTIFY, [](const Frame& request) {
            return ScriptedLink::Reply(NotifyAnswer(request));
        });
        params.datagramLink = &link;
        params.netFlags = c.netFlags;
        owner.Clear();
        // Status 0x01 makes the device tell its text and then counts as success, so one request is
        // enough and Run returns true.
        Script(link, TypeOf(c.request), {Status(0x01)});
        EXPECT_TRUE(Run(c.request));
        EXPECT_EQ(owner.LoggedLines(), Lines{kBusy});
        // Without this flag the checks in the loop would pass unnoticed if no notification request
        // was sent.
        bool found = false;
        for (const ScriptedLink::SentFrame& sent : link.Sent()) {
            if (sent.bytes[2] != REQ_GET_NOTIFY) {
                continue;
            }
            found = true;
            EXPECT_EQ(sent.bytes, c.notify);
            EXPECT_EQ(sent.target.broadcast, c.broadcast);
            EXPECT_EQ(sent.target.port, c.port);
        }
        EXPECT_TRUE(found);
    }
}

// ---------------------------------------------------------------------------------------------
// The reaction tables, normal style. Every row: a first attempt that goes unanswered, then the
// event under test, then silence. With a retry count of 2 a counted failure makes 3 requests, a
// restart 4 and a failure at once 2. The gaps are lower bounds in units of the first time-out
// t0: after the event (its wait and its sleep) and after the next request (its wait, which
// shows whether t doubled).

struct ReactionRow {
    // One line of expectations: what the second attempt meets, then the result, the number of
    // requests of the row's type, the least gaps and the exact lines.
    const char* name;
    Request request;
    Ev event;
    bool result;
    int requests;
    // Counted to the next frame of whatever type, so after a status that fetches the device's text
    // it reaches no further than the notification request.
    int gapAfterEvent;
    int gapAfterNext;  // -1: not measured
    Lines lines;
};

// GoogleTest finds this overload by its name and prints the row with it, instead of a dump of the
// struct's bytes.
void PrintTo(const ReactionRow& row, std::ostream* os) {
    *os << row.name;
}

// The step gives up after an unanswered header or code exchange when the Confirmation that
// should recover it cannot be sent.
const char* const kRecoveryFails = kSendConfirm;

// With t0 at 30 ms ConnectNoReply waits 30, 60 and 120 ms, which gives the gaps 2 and 4;
// ConfirmNoReply stays at 30 ms and has 1 and 1. DisconnectBadChecksum has 0 and 2: the silent
// first attempt doubled t, and the wrong checksum then neither slept nor doubled it again. Where
// kHeaderError stands twice, the status handling and the exchange both show it.
const std::vector<ReactionRow> kReactionRows = {
    // Connection Request: the checks come after each failed attempt; most failures sleep, all
    // double t.
    {"ConnectSendFails", Request::Connect, kSendFails, false, 3, 2, 4, {kSendConnect}},
    {"ConnectNoReply", Request::Connect, kSilent, false, 3, 2, 4, {}},
    {"ConnectBadChecksum", Request::Connect, kBadChecksum, false, 3, 2, 4, {kConnectChecksum}},
    {"ConnectOtherModule", Request::Connect, kOtherModule, false, 3, 2, 4, {kConnectMismatch}},
    {"ConnectStatusTryAgain", Request::Connect, Status(0x21), false, 3, 2, 4, {kNotReady}},
    {"ConnectStatusRestart", Request::Connect, Status(0x0F), false, 4, 0, 4, {kBusy}},
    {"ConnectStatusGiveUp",
     Request::Connect,
     Status(0x41),
     false,
     2,
     0,
     -1,
     {kHeaderError, kHeaderError}},
    {"ConnectStatusGoOn", Request::Connect, Status(0x01), true, 2, 0, -1, {kBusy}},
    {"ConnectAccepted", Request::Connect, kOk, true, 2, 0, -1, {}},
    // Connection Confirmation: never sleeps, never lengthens t, takes any module's answer.
    {"ConfirmSendFails", Request::Confirm, kSendFails, false, 2, 0, -1, {kSendConfirm}},
    {"ConfirmNoReply", Request::Confirm, kSilent, false, 3, 1, 1, {}},
    {"ConfirmBadChecksum", Request::Confirm, kBadChecksum, false, 3, 0, 1, {kConfirmChecksum}},
    {"ConfirmOtherModule", Request::Confirm, kOtherModule, true, 2, 0, -1, {}},
    {"ConfirmStatusTryAgain", Request::Confirm, Status(0x21), false, 3, 0, 1, {kNotReady}},
    {"ConfirmStatusRestart", Request::Confirm, Status(0x0F), false, 4, 0, 1, {kBusy}},
    {"ConfirmStatusGiveUp",
     Request::Confirm,
     Status(0x41),
     false,
     2,
     0,
     -1,
     {kHeaderError, kHeaderError}},
    {"ConfirmStatusGoOn", Request::Confirm, Status(0x01), true, 2, 0, -1, {kBusy}},
    // Upgrade Header: a wrong address rejects at once; a status given up shows no line of the
    // exchange's own.
    {"HeaderSendFails", Request::Header, kSendFails, false, 3, 2, 4, {kSendHeader, kRecoveryFails}},
    {"HeaderNoReply", Request::Header, kSilent, false, 3, 2, 4, {kRecoveryFails}},
    {"HeaderBadChecksum",
     Request::Header,
     kBadChecksum,
     false,
     3,
     2,
     4,
     {kHeaderChecksum, kRecoveryFails}},
    {"HeaderOtherModule", Request::Header, kOtherModule, false, 2, 0, -1, {kHeaderMismatch}},
    {"HeaderStatusTryAgain",
     Request::Header,
     Status(0x21),
     false,
     3,
     2,
     4,
     {kNotReady, kRecoveryFails}},
    {"HeaderStatusRestart", Request::Header, Status(0x0F), false, 4, 0, 4, {kBusy, kRecoveryFails}},
    {"HeaderStatusGiveUp", Request::Header, Status(0x41), false, 2, 0, -1, {kHeaderError}},
    {"HeaderStatusGoOn", Request::Header, Status(0x01), true, 2, 0, -1, {kBusy}},
    // Upgrade Code: as the header, and a reply for another packet rejects at once.
    {"CodeSendFails", Request::Code, kSendFails, false, 3, 2, 4, {kSendCode, kRecoveryFails}},
    {"CodeNoReply", Request::Code, kSilent, false, 3, 2, 4, {kRecoveryFails}},
    {"CodeBadChecksum",
     Request::Code,
     kBadChecksum,
     false,
     3,
     2,
     4,
     {kCodeChecksum, kRecoveryFails}},
    {"CodeOtherModule", Request::Code, kOtherModule, false, 2, 0, -1, {kCodeMismatch}},
    {"CodeOtherPacket",
     Request::Code,
     kOtherPacket,
     false,
     2,
     0,
     -1,
     {kPacketMismatch, "> expect packet number: 0, packet number from device: 1"}},
    {"CodeStatusTryAgain",
     Request::Code,
     Status(0x21),
     false,
     3,
     2,
     4,
     {kNotReady, kRecoveryFails}},
    {"CodeStatusRestart", Request::Code, Status(0x0F), false, 4, 0, 4, {kBusy, kRecoveryFails}},
    {"CodeStatusGiveUp", Request::Code, Status(0x41), false, 2, 0, -1, {kHeaderError}},
    {"CodeStatusGoOn", Request::Code, Status(0x01), true, 2, 0, -1, {kBusy}},
    // Disconnect: a wrong checksum and a restart keep t and do not sleep; another module's
    // answer fails at once.
    {"DisconnectSendFails", Request::Disconnect, kSendFails, false, 3, 2, 4, {kSendDisconnect}},
    {"DisconnectNoReply", Request::Disconnect, kSilent, false, 3, 2, 4, {}},
    {"DisconnectBadChecksum",
     Request::Disconnect,
     kBadChecksum,
     false,
     3,
     0,
     2,
     {kDisconnectChecksum}},
    {"DisconnectOtherModule",
     Request::Disconnect,
     kOtherModule,
     false,
     2,
     0,
     -1,
     {kDisconnectMismatch}},
    {"DisconnectStatusTryAgain", Request::Disconnect, Status(0x21), false, 3, 2, 4, {kNotReady}},
    {"DisconnectStatusRestart", Request::Disconnect, Status(0x0F), false, 4, 0, 2, {kBusy}},
    {"DisconnectStatusGiveUp",
     Request::Disconnect,
     Status(0x41),
     false,
     2,
     0,
     -1,
     {kHeaderError, kHeaderError}},
    {"DisconnectStatusGoOn", Request::Disconnect, Status(0x01), true, 2, 0, -1, {kBusy}},
    // All Upgrades Done: only a failed send sleeps; the address is not compared; a status given
    // up adds no line.
    {"AllDoneSendFails", Request::AllDone, kSendFails, false, 3, 2, 4, {kSendAllDone}},
    {"AllDoneNoReply", Request::AllDone, kSilent, false, 3, 2, 4, {}},
    {"AllDoneBadChecksum", Request::AllDone, kBadChecksum, false, 3, 0, 2, {kAllDoneChecksum}},
    {"AllDoneOtherModule", Request::AllDone, kOtherModule, true, 2, 0, -1, {}},
    {"AllDoneStatusTryAgain", Request::AllDone, Status(0x21), false, 3, 0, 2, {kNotReady}},
    {"AllDoneStatusRestart", Request::AllDone, Status(0x0F), false, 4, 0, 2, {kBusy}},
    {"AllDoneStatusGiveUp", Request::AllDone, Status(0x41), false, 2, 0, -1, {kHeaderError}},
    {"AllDoneStatusGoOn", Request::AllDone, Status(0x01), true, 2, 0, -1, {kBusy}},
};

// Each row runs on a fixture of its own, so links, lines and parameters start fresh.
class ReactionTableTest : public UpgradeExchangesTest,
                          public ::testing::WithParamInterface<ReactionRow> {};

TEST_P(ReactionTableTest, ReactsAsTabled) {
    const ReactionRow& row = GetParam();
    const uint8_t type = TypeOf(row.request);
    // The silent first attempt comes before the event so that t may already have grown: what the
    // event does to t then shows apart from what the first failure did.
    Script(serial, type, {kSilent, row.event});
    if (row.request == Request::Header || row.request == Request::Code) {
        // These two steps answer an unanswered exchange with a Confirmation and would start the
        // exchange again after it. A Confirmation that cannot be sent ends the step, so the
        // requests counted are those of one exchange.
        Script(serial, REQ_CONFIRM, {}, kSendFails);
    }
    const double t0 = params.replyTimeoutMs;

    EXPECT_EQ(Run(row.request), row.result);
    // Taken before the checks, because it closes the gap behind the last request sent.
    const Clock::time_point end = Clock::now();

    EXPECT_EQ(owner.LoggedLines(), row.lines);
    // In normal style the lines written to the log and those shown as status are the same.
    EXPECT_EQ(owner.StatusLines(), row.lines);
    const std::vector<ScriptedLink::SentFrame> sent = serial.Sent();
    // Asserted because the gaps below look requests up by index. A row with two requests has no
    // third, which is why its last gap is -1.
    ASSERT_EQ(static_cast<int>(serial.SentOfType(type).size()), row.requests);
    // Every attempt sends the same frame.
    for (const Frame& frame : serial.SentOfType(type)) {
        EXPECT_EQ(frame, serial.SentOfType(type)[0]);
    }
    // The unanswered first attempt waited t0.
    EXPECT_GE(GapAfter(sent, type, 0, end), t0 - 2);
    // A busy machine can lengthen a gap but not shorten it, so there is no upper bound; the 2 ms
    // allow for rounding in timers and clock.
    EXPECT_GE(GapAfter(sent, type, 1, end), row.gapAfterEvent * t0 - 2);
    if (row.gapAfterNext >= 0) {
        EXPECT_GE(GapAfter(sent, type, 2, end), row.gapAfterNext * t0 - 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReactionTableTest, ::testing::ValuesIn(kReactionRows),
                         [](const ::testing::TestParamInfo<ReactionRow>& p) {
                             // The name becomes part of the test's name, so it has to be unique
                             // within its suite and made of letters, digits and underscores.
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The rows that keep t: the answer to the next attempt comes 1.5 t0 late, which only a t that
// has grown would wait for. Kept, that attempt goes unanswered and a third is made.

struct KeepRow {
    const char* name;
    Request request;
    Ev event;
};

void PrintTo(const KeepRow& row, std::ostream* os) {
    *os << row.name;
}

// Every row here names an event after which t stays as it was. Events that double t would fail
// this test, since the late answer would then be in time.
const std::vector<KeepRow> kKeepRows = {
    {"ConfirmNoReply", Request::Confirm, kSilent},
    {"ConfirmBadChecksum", Request::Confirm, kBadChecksum},
    {"ConfirmStatusTryAgain", Request::Confirm, Status(0x21)},
    {"ConfirmStatusRestart", Request::Confirm, Status(0x0F)},
    {"DisconnectBadChecksum", Request::Disconnect, kBadChecksum},
    {"DisconnectStatusRestart", Request::Disconnect, Status(0x0F)},
    {"AllDoneBadChecksum", Request::AllDone, kBadChecksum},
    {"AllDoneStatusTryAgain", Request::AllDone, Status(0x21)},
    {"AllDoneStatusRestart", Request::AllDone, Status(0x0F)},
    {"AllDoneUnknownStatus", Request::AllDone, Status(0x50)},
};

class KeepTimeoutTest : public UpgradeExchangesTest,
                        public ::testing::WithParamInterface<KeepRow> {};

// With t at 60 ms the answer after 90 ms is too late, and the third request gets the accepted
// answer. Had t doubled to 120 ms, the second request would have been answered and the count would
// be 2.
TEST_P(KeepTimeoutTest, NextAttemptWaitsTheSameTime) {
    const KeepRow& row = GetParam();
    // Longer than the fixture's value, so that 90 ms lies 30 ms away from both the kept and the
    // doubled time-out.
    params.replyTimeoutMs = 60;
    const uint8_t type = TypeOf(row.request);
    // The third request is the last that a retry count of 2 allows after two counted failures, so
    // the accepted answer has to come here.
    Script(serial, type, {row.event, OkAfter(90), kOk});
    EXPECT_TRUE(Run(row.request));
    EXPECT_EQ(serial.SentOfType(type).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepTimeoutTest, ::testing::ValuesIn(kKeepRows),
                         [](const ::testing::TestParamInfo<KeepRow>& p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Coded style: no line of the exchanges at all (the device's own texts of 0x01 and 0x0F are
// shown in every mode), and lastMessageId holds the id the table names. One attempt each; an
// id of 1234 from before stands for "left as it was".

struct CodedRow {
    const char* name;
    Request request;
    Ev event;
    bool result;
    // The id left after the run. 1234 means that the exchange recorded none of its own.
    int lastMessageId;
    Lines lines;
};

void PrintTo(const CodedRow& row, std::ostream* os) {
    *os << row.name;
}

// A status given up leaves the id of that status whichever request met it: 0x41 gives 4610 for
// Connect, Header and All Upgrades Done alike. Connect is coarser than the others in its remaining
// failures: apart from a failed send they all end as 9601, even status 0x21, which leaves 4608
// after a Confirmation or a header.
const std::vector<CodedRow> kCodedRows = {
    {"ConnectSendFails", Request::Connect, kSendFails, false, 9600, {}},
    {"ConnectNoReply", Request::Connect, kSilent, false, 9601, {}},
    {"ConnectBadChecksum", Request::Connect, kBadChecksum, false, 9601, {}},
    {"ConnectOtherModule", Request::Connect, kOtherModule, false, 9601, {}},
    {"ConnectStatusTryAgain", Request::Connect, Status(0x21), false, 9601, {}},
    {"ConnectStatusRestart", Request::Connect, Status(0x0F), false, 9601, {kBusy}},
    {"ConnectStatusGiveUp", Request::Connect, Status(0x41), false, 4610, {}},
    {"ConfirmSendFails", Request::Confirm, kSendFails, false, 9604, {}},
    {"ConfirmNoReply", Request::Confirm, kSilent, false, 1234, {}},
    {"ConfirmBadChecksum", Request::Confirm, kBadChecksum, false, 9605, {}},
    {"ConfirmStatusTryAgain", Request::Confirm, Status(0x21), false, 4608, {}},
    {"ConfirmUnknownStatus", Request::Confirm, Status(0x50), false, 11400, {}},
    {"ConfirmStatusGiveUp", Request::Confirm, Status(0x40), false, 4616, {}},
    {"HeaderSendFails", Request::Header, kSendFails, false, 9610, {}},
    {"HeaderNoReply", Request::Header, kSilent, false, 9611, {}},
    {"HeaderBadChecksum", Request::Header, kBadChecksum, false, 9612, {}},
    {"HeaderOtherModule", Request::Header, kOtherModule, false, 9613, {}},
    {"HeaderStatusTryAgain", Request::Header, Status(0x21), false, 4608, {}},
    {"HeaderStatusGiveUp", Request::Header, Status(0x41), false, 4610, {}},
    {"CodeSendFails", Request::Code, kSendFails, false, 9620, {}},
    {"CodeNoReply", Request::Code, kSilent, false, 9621, {}},
    {"CodeBadChecksum", Request::Code, kBadChecksum, false, 9622, {}},
    {"CodeOtherModule", Request::Code, kOtherModule, false, 9623, {}},
    {"CodeOtherPacket", Request::Code, kOtherPacket, false, 9624, {}},
    {"CodeStatusGiveUp", Request::Code, Status(0x43), false, 4612, {}},
    {"DisconnectSendFails", Request::Disconnect, kSendFails, false, 9630, {}},
    {"DisconnectNoReply", Request::Disconnect, kSilent, false, 9631, {}},
    {"DisconnectBadChecksum", Request::Disconnect, kBadChecksum, false, 9632, {}},
    {"DisconnectOtherModule", Request::Disconnect, kOtherModule, false, 9633, {}},
    {"DisconnectStatusGiveUp", Request::Disconnect, Status(0x42), false, 4611, {}},
    {"AllDoneSendFails", Request::AllDone, kSendFails, false, 9640, {}},
    {"AllDoneNoReply", Request::AllDone, kSilent, false, 9641, {}},
    {"AllDoneBadChecksum", Request::AllDone, kBadChecksum, false, 9642, {}},
    {"AllDoneStatusGiveUp", Request::AllDone, Status(0x41), false, 4610, {}},
    {"AllDoneStatusGoOn", Request::AllDone, Status(0x01), true, 1234, {kBusy}},
};

class CodedStyleTest : public UpgradeExchangesTest,
                       public ::testing::WithParamInterface<CodedRow> {};

TEST_P(CodedStyleTest, LeavesTheTabledId) {
    const CodedRow& row = GetParam();
    worker.SetCodedMessages(true);
    // Put there before the run, so an exchange that records no id can be told from one that clears
    // it.
    worker.RecordFailure(1234);
    // One attempt, so the id left comes from the event in the row and not from a later silent one.
    params.retryCount = 0;
    Script(serial, TypeOf(row.request), {row.event});
    if (row.request == Request::Header || row.request == Request::Code) {
        // A recovering Confirmation succeeds and leaves no id, so the exchange's own stays.
        Script(serial, REQ_CONFIRM, {}, kOk);
    }

    EXPECT_EQ(Run(row.request), row.result);
    EXPECT_EQ(worker.LastMessageId(), row.lastMessageId);
    // What is left to show are the device's own texts; the lines of the exchanges and of the
    // status handling are absent in this style.
    EXPECT_EQ(owner.StatusLines(), row.lines);
}

INSTANTIATE_TEST_SUITE_P(Rows, CodedStyleTest, ::testing::ValuesIn(kCodedRows),
                         [](const ::testing::TestParamInfo<CodedRow>& p) {
                             return std::string(p.param.name);
                         });

// A reply one byte short, whose bytes present would pass for a checksum of 0 after them.
TEST_F(UpgradeExchangesTest, ReplyCutShortCountsAsAWrongChecksum) {
    params.retryCount = 0;
    // A full reply has seven bytes: three at the front, two of address, the status and the
    // checksum. These six add up to 256, so a missing seventh byte read as 0 would match, and 0x36
    // would be taken for a status.
    serial.QueueReply(Frame{0x51, 0x56, 0x20, 0x01, 0x02, 0x36});
    EXPECT_FALSE(exchanges.ConnectionRequest(0));
    EXPECT_EQ(owner.LoggedLines(), Lines{kConnectChecksum});
}

TEST_F(UpgradeExchangesTest, RetryCountZeroMakesOneAttemptEach) {
    params.retryCount = 0;
    // Header and code requests are left out, because their steps can add a Confirmation and
    // further tries around the exchange.
    for (Request request :
         {Request::Connect, Request::Confirm, Request::Disconnect, Request::AllDone}) {
        SCOPED_TRACE(static_cast<int>(request));
        // A wrong checksum is a counted failure for all four, and it does not wait for a time-out.
        Script(serial, TypeOf(request), {}, kBadChecksum);
        EXPECT_FALSE(Run(request));
        EXPECT_EQ(serial.SentOfType(TypeOf(request)).size(), 1u);
    }
}

// ---------------------------------------------------------------------------------------------
// Firmware transfer.

TEST_F(UpgradeExchangesTest, CodePacketsCarryTheFileBlocks) {
    struct Case {
        const char* name;
        size_t codeSize;
        uint8_t blockSizeByte;
        int packets;
    };
    // The block is the size byte times 16, and only whole blocks are sent: 100 bytes in blocks of
    // 32 make 3 packets, and 4 bytes stay behind. 15 bytes make no packet, and the transfer still
    // succeeds. The last row reaches packet 299, which needs both bytes of the number.
    const std::vector<Case> cases = {
        {"LessThanOneBlock", 15, 1, 0},
        {"WholeBlocks", 32, 1, 2},
        {"RemainderIsNotSent", 40, 1, 2},
        {"LargerBlocks", 100, 2, 3},
        {"PacketNumbersPast255", 300 * 16 + 5, 1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        params.serialLink = &link;
        const std::vector<uint8_t> file =
            UfdBuilder().CodeSize(c.codeSize).BlockSizeByte(c.blockSizeByte).Bytes();
        files[0] = MakeFile(file);
        std::vector<int> expectedAtSend;
        std::vector<int> stepsAtSend;
        // Runs while a request is being sent, so it sees the link's expected number and the
        // progress steps as they are at that moment, before the reply is returned.
        link.SetResponder(REQ_UPGRADE_CODE, [&](const Frame& request) {
            expectedAtSend.push_back(link.ExpectedPacketNumber());
            stepsAtSend.push_back(owner.CountOf(EventKind::ProgressStep));
            return ScriptedLink::Reply(AnswerTo(request, kOk));
        });
        // A leftover number. The transfer has to replace it, also in the row that sends no packet
        // at all.
        link.SetExpectedPacketNumber(77);
        owner.Clear();

        EXPECT_TRUE(exchanges.UpgradeCode(0, 0));
        const int B = c.blockSizeByte * 16;
        const std::vector<Frame> sent = link.SentOfType(REQ_UPGRADE_CODE);
        ASSERT_EQ(static_cast<int>(sent.size()), c.packets);
        for (int p = 0; p < c.packets; ++p) {
            const Frame& frame = sent[static_cast<size_t>(p)];
            // Besides the block there are three bytes at the front, the address, two for the
            // packet number and one for the checksum: a block of 16 gives a frame of 24.
            ASSERT_EQ(static_cast<int>(frame.size()), B + kL + 6);
            EXPECT_EQ(Frame(frame.begin(), frame.begin() + 5), (Frame{0x51, 0x56, 0xA3, 1, 2}));
            EXPECT_EQ((frame[5] << 8) | frame[6], p);
            // Data starts at byte 7 of the frame and at byte 64 of the file, behind the header.
            // Packet 2 with blocks of 32 carries the file's bytes 128 to 159.
            EXPECT_EQ(Frame(frame.begin() + 7, frame.end() - 1),
                      Frame(file.begin() + 64 + p * B, file.begin() + 64 + (p + 1) * B));
            EXPECT_TRUE(FrameChecksumOk(frame.data(), static_cast<int>(frame.size())));
            // The link was told which packet to expect before the request for it went out; set
            // later, a quick reply could be judged by the previous number.
            EXPECT_EQ(expectedAtSend[static_cast<size_t>(p)], p);
            // Each packet's step follows the write of its request, so that the owner's part
            // overlaps the line time.
            EXPECT_EQ(stepsAtSend[static_cast<size_t>(p)], p);
        }
        EXPECT_EQ(owner.CountOf(EventKind::ProgressStep), c.packets);
        // After the last packet the number is put back to 0 and not left at that packet's.
        EXPECT_EQ(link.ExpectedPacketNumber(), 0);
        EXPECT_TRUE(owner.StatusLines().empty());
    }
}

TEST_F(UpgradeExchangesTest, UnansweredCodeIsRecoveredAtOnceWithTheSameFrame) {
    files[0] = MakeFile(UfdBuilder().CodeSize(32).Bytes());
    params.retryCount = 1;
    // Packet 0 goes unanswered twice (one whole exchange), then is accepted.
    Script(serial, REQ_UPGRADE_CODE, {kSilent, kSilent}, kOk);
    Script(serial, REQ_CONFIRM, {}, kOk);

    EXPECT_TRUE(exchanges.UpgradeCode(0, 0));
    // Two attempts of packet 0, the Confirmation, packet 0 once more, then packet 1. Success after
    // the recovery goes straight on to the next packet.
    EXPECT_EQ(Types(serial), (std::vector<uint8_t>{REQ_UPGRADE_CODE, REQ_UPGRADE_CODE, REQ_CONFIRM,
                                                   REQ_UPGRADE_CODE, REQ_UPGRADE_CODE}));
    const std::vector<Frame> code = serial.SentOfType(REQ_UPGRADE_CODE);
    // Index 2 is the attempt after the Confirmation: the recovery neither rebuilds the packet with
    // another number nor skips it.
    EXPECT_EQ(code[2], code[0]);
    EXPECT_EQ((code[3][5] << 8) | code[3][6], 1);
    // One step per packet, not per attempt.
    EXPECT_EQ(owner.CountOf(EventKind::ProgressStep), 2);
    EXPECT_TRUE(owner.StatusLines().empty());
}

TEST_F(UpgradeExchangesTest, FailedRecoveryEndsTheTransferAtItsPacket) {
    files[0] = MakeFile(UfdBuilder().CodeSize(48).Bytes());
    params.retryCount = 0;
    // Packet 0 is accepted, packet 1 goes unanswered, and packet 2 must not be reached.
    Script(serial, REQ_UPGRADE_CODE, {kOk}, kSilent);
    Script(serial, REQ_CONFIRM, {}, kSendFails);

    EXPECT_FALSE(exchanges.UpgradeCode(0, 0));
    EXPECT_EQ(Types(serial),
              (std::vector<uint8_t>{REQ_UPGRADE_CODE, REQ_UPGRADE_CODE, REQ_CONFIRM}));
    EXPECT_EQ(owner.LoggedLines(), Lines{kSendConfirm});
    // The link keeps the number of the packet that failed.
    EXPECT_EQ(serial.ExpectedPacketNumber(), 1);
    // The step of packet 1 counts too, because it follows the writing of the request and does not
    // wait for an answer.
    EXPECT_EQ(owner.CountOf(EventKind::ProgressStep), 2);
}

// Every try of the header ends unanswered: each is followed by a sleep that doubles from t0 and
// a Confirmation, also after the last try.
TEST_F(UpgradeExchangesTest, UnansweredHeaderSleepsBeforeEachConfirmation) {
    // The retry count is used twice: an exchange makes two attempts, and the step makes two tries
    // of the exchange, which gives four header requests in all.
    params.retryCount = 1;
    // The Confirmations succeed, so the step fails solely because the header itself is never
    // answered.
    Script(serial, REQ_CONFIRM, {}, kOk);
    const double t0 = params.replyTimeoutMs;

    EXPECT_FALSE(exchanges.UpgradeHeader(0, 0));
    const Clock::time_point end = Clock::now();
    EXPECT_EQ(Types(serial),
              (std::vector<uint8_t>{REQ_UPGRADE_HEADER, REQ_UPGRADE_HEADER, REQ_CONFIRM,
                                    REQ_UPGRADE_HEADER, REQ_UPGRADE_HEADER, REQ_CONFIRM}));
    const std::vector<ScriptedLink::SentFrame> sent = serial.Sent();
    // The exchange waits t0 and 2 t0; the step then sleeps t0, and 2 t0 after the second try.
    EXPECT_GE(GapAfter(sent, REQ_UPGRADE_HEADER, 1, end), 2 * t0 + t0 - 2);
    // Index 3 is the last header request. It waits 60 ms as the second attempt of its exchange,
    // and the step's sleep has grown to 60 ms, so the Confirmation comes at least 118 ms later
    // once the tolerance is taken off.
    EXPECT_GE(GapAfter(sent, REQ_UPGRADE_HEADER, 3, end), 2 * t0 + 2 * t0 - 2);
    EXPECT_TRUE(owner.StatusLines().empty());
}

TEST_F(UpgradeExchangesTest, HeaderIsAcceptedAfterARecovery) {
    params.retryCount = 1;
    // Two silent requests use up the first exchange. The first attempt of the second try is
    // accepted, so no second Confirmation follows.
    Script(serial, REQ_UPGRADE_HEADER, {kSilent, kSilent}, kOk);
    Script(serial, REQ_CONFIRM, {}, kOk);
    EXPECT_TRUE(exchanges.UpgradeHeader(0, 0));
    EXPECT_EQ(Types(serial), (std::vector<uint8_t>{REQ_UPGRADE_HEADER, REQ_UPGRADE_HEADER,
                                                   REQ_CONFIRM, REQ_UPGRADE_HEADER}));
}

TEST_F(UpgradeExchangesTest, FileThatCannotBeSentIsRefusedWithoutARequest) {
    struct Case {
        const char* name;
        std::vector<uint8_t> contents;
        int32_t size;
    };
    // A block size of 0 would leave the number of packets undefined, so such a file has to be
    // turned away before the division.
    std::vector<uint8_t> zeroBlock = UfdBuilder().BlockSizeByte(0).Bytes();
    std::vector<uint8_t> good = UfdBuilder().CodeSize(64).Bytes();
    const std::vector<Case> cases = {
        {"NoContents", {}, 0},
        {"BlockSizeZero", zeroBlock, static_cast<int32_t>(zeroBlock.size())},
        // A size that claims more than the contents hold.
        {"SizeBeyondContents", good, static_cast<int32_t>(good.size() + 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files[0].contents = c.contents;
        files[0].size = c.size;
        EXPECT_FALSE(exchanges.UpgradeCode(0, 0));
    }
    // One byte short of the 64 that a header request copies from the file.
    files[0].contents.assign(63, 0);
    EXPECT_FALSE(exchanges.UpgradeHeader(0, 0));
    // Indices outside the tables, here a file 5 and below a module 3, are refused in the same way
    // as bad contents.
    EXPECT_FALSE(exchanges.UpgradeCode(0, 5));
    EXPECT_FALSE(exchanges.ConnectionRequest(3));
    // Covers all the calls above, as they share the fixture's serial link: a refusal comes before
    // the first byte is sent.
    EXPECT_EQ(serial.SentCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Cancels.

TEST_F(UpgradeExchangesTest, PendingCancelFailsEachRequestWithoutALine) {
    // Connect and All Upgrades Done ask about a cancel only after a failed attempt, so one request
    // still goes out. The other four ask before they send.
    struct Case {
        Request request;
        size_t requests;  // sent before the first check point
    };
    const std::vector<Case> cases = {
        {Request::Connect, 1}, {Request::Confirm, 0},    {Request::Header, 0},
        {Request::Code, 0},    {Request::Disconnect, 0}, {Request::AllDone, 1},
    };
    cancelWhen = [] { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        params.serialLink = &link;
        EXPECT_FALSE(Run(c.request));
        EXPECT_EQ(link.SentOfType(TypeOf(c.request)).size(), c.requests);
        // The total equals the count of the one type, so no Confirmation or notification request
        // went out either.
        EXPECT_EQ(link.SentCount(), static_cast<int>(c.requests));
    }
    // Not even a progress step was posted, since a code request that is cancelled at once is never
    // written.
    EXPECT_TRUE(owner.Events().empty());
}

// A cancel that comes while the first packet is acknowledged stops the transfer before the
// next packet, and fails it even when that packet was the last.
TEST_F(UpgradeExchangesTest, CancelAfterAPacketStopsTheTransfer) {
    // 16 bytes are one packet, so the cancel comes after the last one; 48 bytes are three, so it
    // comes with two still to send.
    for (size_t codeSize : {16u, 48u}) {
        SCOPED_TRACE(codeSize);
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        params.serialLink = &link;
        files[0] = MakeFile(UfdBuilder().CodeSize(codeSize).Bytes());
        Script(link, REQ_UPGRADE_CODE, {}, kOk);
        // False at the check before the first packet and true at the next one, whatever the timing
        // is.
        cancelWhen = [&link] { return link.SentCount() > 0; };
        owner.Clear();

        EXPECT_FALSE(exchanges.UpgradeCode(0, 0));
        EXPECT_EQ(link.SentOfType(REQ_UPGRADE_CODE).size(), 1u);
        EXPECT_EQ(owner.CountOf(EventKind::ProgressStep), 1);
        EXPECT_TRUE(owner.StatusLines().empty());
    }
}

TEST_F(UpgradeExchangesTest, CancelDuringAnUnansweredHeaderSendsNoConfirmation) {
    cancelWhen = [this] { return serial.SentCount() > 0; };
    EXPECT_FALSE(exchanges.UpgradeHeader(0, 0));
    // One request although the retry count would allow three: the cancel ends the exchange after
    // its first unanswered attempt, and the step then leaves its recovery out.
    EXPECT_EQ(Types(serial), std::vector<uint8_t>{REQ_UPGRADE_HEADER});
    EXPECT_TRUE(owner.StatusLines().empty());
}

// Connection Request and All Upgrades Done look at the cancel only after a failed attempt.
TEST_F(UpgradeExchangesTest, CancelAfterAFailedAttempt) {
    for (Request request : {Request::Connect, Request::AllDone}) {
        SCOPED_TRACE(static_cast<int>(request));
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        params.serialLink = &link;
        checkPoints = 0;
        // False after the first failed attempt and true after the second, so the third attempt
        // that the retry count allows is not made.
        cancelWhen = [&link] { return link.SentCount() >= 2; };
        Script(link, TypeOf(request), {}, kBadChecksum);
        EXPECT_FALSE(Run(request));
        EXPECT_EQ(link.SentCount(), 2);
        // One question per failed attempt. A further check before sending would raise the count.
        EXPECT_EQ(checkPoints, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Completion.

TEST_F(UpgradeExchangesTest, CompletionFollowsThePolicy) {
    struct Case {
        const char* name;
        uint8_t policy;
        int matchCount;
        int doneCount;
        bool cancelled;
        bool sent;
    };
    // Policy 0 asks that the done count equals the number of matches and that there are some;
    // policy 1 is content with one done. Policy 2 sends nothing, and policy 3 sends even without
    // matches. A cancel overrides them, as the last two rows show.
    const std::vector<Case> cases = {
        {"AllDoneWhenEveryEntryDone", 0, 2, 2, false, true},
        {"AllDoneNotWhenOneFailed", 0, 2, 1, false, false},
        {"AllDoneNeverWithoutEntries", 0, 0, 0, false, false},
        {"AnyDoneWhenOneDone", 1, 3, 1, false, true},
        {"AnyDoneNotWhenNoneDone", 1, 3, 0, false, false},
        {"AnyDoneNeverWithoutEntries", 1, 0, 0, false, false},
        {"Never", 2, 2, 2, false, false},
        {"AlwaysEvenWithoutEntries", 3, 0, 0, false, true},
        {"AlwaysButNotAfterACancel", 3, 2, 2, true, false},
        {"NotAfterACancel", 0, 2, 2, true, false},
    };
    // The datagram link records a target, so the broadcast and the port can be checked.
    params.useSerial = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.SetReplyArea(&area);
        link.SetAddressLength(kL);
        Script(link, REQ_ALL_DONE, {}, kOk);
        params.datagramLink = &link;
        // Bits 3-4 hold the policy; the retry scheme and naming bits around them do not count.
        params.protoByte = static_cast<uint8_t>(0xC0 | 0x20 | (c.policy << 3) | 0x07);
        // Emptied in each pass, because the policy compares the number of entries in this table
        // with the done count.
        matches.Clear();
        for (int i = 0; i < c.matchCount; ++i) {
            // The entries are all alike and none is marked as done: the number done comes from the
            // argument of the call below.
            matches.Add(MatchEntry{0, 0, RowMatched});
        }
        cancelWhen = [&c] { return c.cancelled; };
        // Gives no result to check, so what it did is read from the frames on the link.
        exchanges.CompletionStep(0, c.doneCount);
        const std::vector<ScriptedLink::SentFrame> sent = link.Sent();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].bytes, (Frame{0x51, 0x56, 0xA5, 0xFF, 0xFF, 'A', 'D', 0xCF}));
            EXPECT_TRUE(sent[0].target.broadcast);
            EXPECT_EQ(sent[0].target.port, kJobPort);
        }
    }
}

TEST_F(UpgradeExchangesTest, AllDoneTakesTheAddressLengthFromAnyModule) {
    ModuleInfo wide = MakeModule();
    wide.addressLength = 3;
    modules[0] = wide;
    // The link has to know the new width as well, or it would look for the status and the checksum
    // of the reply in the wrong places.
    serial.SetAddressLength(3);
    const uint8_t all[3] = {0xFF, 0xFF, 0xFF};
    // Builds its reply by hand because AnswerTo copies just two address bytes.
    serial.SetResponder(REQ_ALL_DONE, [&all](const Frame&) {
        return ScriptedLink::Reply(FrameBuilder(RPL_ALL_DONE).Add(all, 3).Add(0).Finish());
    });
    // Index -1 names no module: the first stands in for it.
    EXPECT_TRUE(exchanges.AllUpgradesDone(-1));
    const std::vector<Frame> sent = serial.SentOfType(REQ_ALL_DONE);
    ASSERT_EQ(sent.size(), 1u);
    // The checksum byte is left out of the comparison; the point here is the three 0xFF bytes, one
    // for each byte of the module's address.
    EXPECT_EQ(Frame(sent[0].begin(), sent[0].end() - 1),
              (Frame{0x51, 0x56, 0xA5, 0xFF, 0xFF, 0xFF, 'A', 'D'}));

    // Without a module there is nothing to take the address length from, so the call fails and the
    // count of sent requests stays at 1.
    modules.Clear();
    EXPECT_FALSE(exchanges.AllUpgradesDone(0));
    EXPECT_EQ(serial.SentOfType(REQ_ALL_DONE).size(), 1u);
}

}  // namespace
}  // namespace quorvane::test
