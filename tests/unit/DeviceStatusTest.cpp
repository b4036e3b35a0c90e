#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "protocol/CProtocolWorker.h"
#include "protocol/ReplyArea.h"
#include "protocol/Requests.h"
#include "support/FakeWindow.h"
#include "support/ScriptedLink.h"
#include "support/TestWorker.h"

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Length of the two addresses below. EndlessNotify also uses it to find the sequence byte in a
// request.
constexpr int kL = 2;
// The module that the requests ask. A reply carrying kOtherAddress, which differs in the last byte
// alone, must be rejected.
const uint8_t kAddress[kL] = {1, 2};
const uint8_t kOtherAddress[kL] = {1, 3};

// The requests as they must go out for the module 001-002, byte for byte.
const Frame kNm0 = {0x51, 0x56, 0xB1, 0x01, 0x02, 0x00, 'N', 'M', 0xF6};
// The last byte is the sum of all the bytes before it mod 256. Here they add up to 0x1F7, which
// leaves 0xF7, one more than kNm0 because the sequence byte is one higher.
const Frame kNm1 = {0x51, 0x56, 0xB1, 0x01, 0x02, 0x01, 'N', 'M', 0xF7};
const Frame kDm = {0x51, 0x56, 0xB2, 0x01, 0x02, 'D', 'M', 0xED};
// Unlike the other requests, this one carries FF FF where they carry the module address, yet the
// reply built by WmReply bears kAddress.
const Frame kWm = {0x51, 0x56, 0xB0, 0xFF, 0xFF, 'W', 'M', 0xF9};

// Appends a one-byte length and then the text, so a text can be at most 255 bytes long. The length
// counts embedded NULs too, which the test of NUL handling relies on.
Frame AddText(FrameBuilder builder, const std::string& text) {
    builder.Add(static_cast<uint8_t>(text.size()));
    builder.Add(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    return builder.Finish();
}

// Fields after the address are the delay byte, the text length and the text. In the delay byte,
// bit 7 announces that there is more to ask for and the low seven bits count pause units.
Frame DmReply(uint8_t delay, const std::string& text, const uint8_t* address = kAddress) {
    return AddText(std::move(FrameBuilder(RPL_DELAY_NOTIFY).Add(address, kL).Add(delay)), text);
}

// This reply ends with the `last` byte after its text, so AddText, which finishes the frame right
// after the text, cannot build it. A `last` of 0 makes the worker ask again with the next sequence
// number, and 1 ends the series.
Frame NmReply(uint8_t sequence, const std::string& text, uint8_t last,
              const uint8_t* address = kAddress) {
    FrameBuilder builder(RPL_NOTIFY);
    builder.Add(address, kL).Add(sequence).Add(static_cast<uint8_t>(text.size()));
    builder.Add(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    return builder.Add(last).Finish();
}

// The answer style selects the buttons of the question box: 1 gives OK and Cancel, 2 gives Retry
// and Cancel, and the other values tried give Yes and No.
Frame WmReply(uint8_t answerStyle, const std::string& text) {
    return AddText(std::move(FrameBuilder(RPL_WARNING).Add(kAddress, kL).Add(answerStyle)), text);
}

// Adding one always changes the byte, since 0xFF wraps to 0x00, so the frame differs from the
// correct one in its checksum alone.
Frame WithBadChecksum(Frame frame) {
    frame.back() = static_cast<uint8_t>(frame.back() + 1);
    return frame;
}

// The frame without its last `count` bytes.
Frame Truncated(Frame frame, size_t count) {
    // The count must not exceed the frame size, because the unsigned subtraction would wrap to a
    // huge size.
    frame.resize(frame.size() - count);
    return frame;
}

// A "DM" reply that announces two text bytes but ends after the first, with that byte chosen so
// that the bytes present sum to 0 mod 256: a reader that trusts the announced length and finds
// zeros beyond the copied bytes would take it for a valid reply.
Frame DmCutShortOfItsText() {
    Frame frame = {0x51, 0x56, RPL_DELAY_NOTIFY, 0x01, 0x02, 0x00, 0x02};
    unsigned sum = 0;
    for (uint8_t byte : frame) {
        sum += byte;
    }
    // The outer modulo covers a sum that is already a multiple of 256, where 256 - 0 would not fit
    // in a byte.
    frame.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
    return frame;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// GoogleTest builds a new fixture for each test, so queued replies, a cancel or a recorded message
// number do not carry over from one test to the next. Within one test they do, which the tests
// with loops have to allow for.
class DeviceStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both links file into the same area, so a test can switch links without changing where
        // the worker looks for the answer.
        for (ScriptedLink* link : {&serial, &udp}) {
            link->SetReplyArea(&area);
            link->SetAddressLength(kL);
        }
    }

    // The defaults give one attempt with a 20 ms wait, so a status whose reply is not queued fails
    // quickly. Tests that need a link of their own call HandleDeviceStatus directly.
    int Handle(uint8_t status, int retries = 0, int timeoutMs = 20, bool useSerial = true,
               bool broadcast = false) {
        return worker.HandleDeviceStatus(&owner, status, retries, timeoutMs, kL, kAddress,
                                         useSerial, broadcast, "127.0.0.1", 20822, &udp, &serial);
    }

    // Declared first so that the links, which file into it, go before it.
    ReplyArea area;
    // Members are destroyed in reverse order, so the worker, which holds a pointer to the owner
    // window, goes before the window and the links.
    ScriptedLink serial;
    ScriptedLink udp;
    FakeWindow owner;
    TestWorker worker{&owner};
};

// ---------------------------------------------------------------------------------------------
// Every row of the status table, outside and inside coded mode.

struct StatusCase {
    // Becomes part of the test name, so it must be unique in the table and made of letters, digits
    // and underscores. The same holds for the names in the other tables that feed a name
    // generator.
    const char* name;
    uint8_t status;
    std::vector<Frame> replies;  // queued on the serial link
    BoxResult answer;            // the user's answer to a warning box
    // In the rows below, 0 means go on, 1 restart and 2 give up. 3 is returned for the statuses
    // 0x20 to 0x22 and for those the table does not know.
    int result;
    // Lines from the device start with "< " and the worker's own texts with "> ". Coded mode drops
    // the fixed texts and the device texts of 0x20 and 0x40, but keeps those of the plain notify
    // and delay statuses.
    Lines plainLines;
    Lines codedLines;
    // 0 stands for nothing recorded.
    int lastMessageId;  // the same in both modes
    std::vector<Frame> requests;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes a failing case print its name instead of a dump of its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

// Filler for rows that show no box. The test queues an answer in every case, and here it stays
// unused.
const BoxResult kNoBox = BoxResult::Ok;

const std::vector<StatusCase> kStatusCases = {
    {"Success", 0x00, {}, kNoBox, 0, {}, {}, 0, {}},
    {"NotifyThenGoOn",
     0x01,
     {NmReply(0, "first", 0), NmReply(1, "second", 1)},
     kNoBox,
     0,
     {"< first", "< second"},
     {"< first", "< second"},
     0,
     {kNm0, kNm1}},
    {"EmptyNotifyStillAdvancesTheSequence",
     0x01,
     {NmReply(0, "", 0), NmReply(1, "hello", 1)},
     kNoBox,
     0,
     {"< hello"},
     {"< hello"},
     0,
     {kNm0, kNm1}},
    {"FailedNotifyStillGoesOn", 0x01, {}, kNoBox, 0, {}, {}, 4169, {kNm0}},
    {"DelayThenGoOn",
     0x02,
     {DmReply(0x00, "ready")},
     kNoBox,
     0,
     {"< ready"},
     {"< ready"},
     0,
     {kDm}},
    {"FailedDelayGivesUp", 0x02, {}, kNoBox, 2, {}, {}, 4169, {kDm}},
    {"DelayThenRestart",
     0x0E,
     {DmReply(0x00, "ready")},
     kNoBox,
     1,
     {"< ready"},
     {"< ready"},
     0,
     {kDm}},
    {"FailedDelayBeforeRestartGivesUp", 0x0E, {}, kNoBox, 2, {}, {}, 4169, {kDm}},
    {"NotifyThenRestart",
     0x0F,
     {NmReply(0, "note", 1)},
     kNoBox,
     1,
     {"< note"},
     {"< note"},
     0,
     {kNm0}},
    {"WarningAccepted", 0x10, {WmReply(1, "Erase?")}, BoxResult::Ok, 0, {}, {}, 0, {kWm}},
    {"WarningDeclined", 0x10, {WmReply(1, "Erase?")}, BoxResult::Cancel, 2, {}, {}, 4614, {kWm}},
    {"WarningNotFetched", 0x10, {}, kNoBox, 2, {}, {}, 4614, {kWm}},
    {"UnknownRecoverable",
     0x20,
     {NmReply(0, "recover", 1)},
     kNoBox,
     3,
     {"< recover"},
     {},
     4615,
     {kNm0}},
    {"DeviceNotReady", 0x21, {}, kNoBox, 3, {"> Device not ready"}, {}, 4608, {}},
    {"PacketChecksum", 0x22, {}, kNoBox, 3, {"> Packet checksum error"}, {}, 4609, {}},
    {"UnknownNonRecoverable",
     0x40,
     {NmReply(0, "fatal", 1)},
     kNoBox,
     2,
     {"< fatal"},
     {},
     4616,
     {kNm0}},
    {"HeaderChecksum", 0x41, {}, kNoBox, 2, {"> Header checksum error"}, {}, 4610, {}},
    {"PacketNumber", 0x42, {}, kNoBox, 2, {"> Packet number error"}, {}, 4611, {}},
    {"CodeChecksum", 0x43, {}, kNoBox, 2, {"> Code checksum error"}, {}, 4612, {}},
    {"Unknown03", 0x03, {}, kNoBox, 3, {"> Unknown device status 0x03"}, {}, 11400, {}},
    {"Unknown50", 0x50, {}, kNoBox, 3, {"> Unknown device status 0x50"}, {}, 11400, {}},
    {"UnknownFF", 0xFF, {}, kNoBox, 3, {"> Unknown device status 0xFF"}, {}, 11400, {}},
};

class StatusTableTest : public DeviceStatusTest,
                        public ::testing::WithParamInterface<std::tuple<StatusCase, bool>> {};

// The replies are queued before the call because Handle blocks until the whole status is dealt
// with.
TEST_P(StatusTableTest, ActsAsTheStatusAsks) {
    const StatusCase& c = std::get<0>(GetParam());
    const bool coded = std::get<1>(GetParam());
    worker.SetCodedMessages(coded);
    for (const Frame& reply : c.replies) {
        serial.QueueReply(reply);
    }
    owner.QueueBoxAnswer(c.answer);

    EXPECT_EQ(Handle(c.status), c.result);

    const Lines& lines = coded ? c.codedLines : c.plainLines;
    EXPECT_EQ(owner.StatusLines(), lines);
    // Each line must reach the status display and the log alike, in the same order.
    EXPECT_EQ(owner.LoggedLines(), lines);
    EXPECT_EQ(worker.LastMessageId(), c.lastMessageId);
    std::vector<Frame> sent;
    for (const ScriptedLink::SentFrame& frame : serial.Sent()) {
        sent.push_back(frame.bytes);
    }
    EXPECT_EQ(sent, c.requests);
    EXPECT_EQ(udp.SentCount(), 0);
    // With no reply queued, the warning text cannot be fetched, so there is nothing to ask and the
    // worker gives up without a box.
    const bool boxExpected = c.status == 0x10 && !c.replies.empty();
    EXPECT_EQ(owner.Boxes().size(), boxExpected ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AllRows, StatusTableTest,
                         ::testing::Combine(::testing::ValuesIn(kStatusCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<StatusTableTest::ParamType>& p) {
                             // The suffix keeps names unique, since each row runs once per mode.
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_Coded" : "_Plain");
                         });

// Statuses without a fixed text, such as success or a delay, yield a null pointer rather than an
// empty string, so callers have to test for it.
TEST_F(DeviceStatusTest, StatusMessageGivesTheTableTextOrNothing) {
    EXPECT_STREQ(worker.StatusMessage(0x10), "> Unknown warning error");
    EXPECT_STREQ(worker.StatusMessage(0x40), "> Unknown non-recoverable error");
    EXPECT_STREQ(worker.StatusMessage(0x42), "> Packet number error");
    EXPECT_EQ(worker.StatusMessage(0x00), nullptr);
    EXPECT_EQ(worker.StatusMessage(0x0E), nullptr);
}

// Here the mode decides between showing and storing: the plain call leaves the last message number
// at 0. That differs from HandleDeviceStatus, which records a number such as 4610 in both modes.
TEST_F(DeviceStatusTest, ReportFailureShowsOutsideCodedModeAndStoresInside) {
    worker.ReportFailure(4610);
    EXPECT_EQ(owner.LoggedLines(), Lines{"> Header checksum error"});
    EXPECT_EQ(worker.LastMessageId(), 0);

    owner.Clear();
    worker.SetCodedMessages(true);
    worker.ReportFailure(4611);
    EXPECT_TRUE(owner.StatusLines().empty());
    EXPECT_EQ(worker.LastMessageId(), 4611);
}

// ---------------------------------------------------------------------------------------------
// "DM": the pause and the rounds.

struct DelayCase {
    const char* name;
    // A byte with bit 7 set must be followed by another one. Otherwise the worker asks again, gets
    // no answer and returns 2 instead of 0.
    std::vector<uint8_t> delays;  // delay bytes of the successive replies
    double minSeconds;
    double maxSeconds;  // generous: a pause wrongly taken lasts 60 s
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.name;
}

// A unit is half a second: 0x84 is bit 7 plus 4 units, so it pauses about 2 s and asks again. The
// minimum is set a little lower to allow for timer tolerance. 0xF9 is bit 7 plus 121 units, which
// is above the limit of 120, so it asks again without a pause; 1e9 means no upper bound.
const std::vector<DelayCase> kDelayCases = {
    {"FourUnitsWithMoreToSay", {0x84, 0x00}, 1.9, 1e9},
    {"OneUnit", {0x01}, 0.45, 1e9},
    {"NoUnitsWithMoreToSay", {0x80, 0x00}, 0.0, 10.0},
    {"Units121AreNoPause", {0x79}, 0.0, 10.0},
    {"Units127AreNoPause", {0x7F}, 0.0, 10.0},
    {"Units121WithMoreToSay", {0xF9, 0x00}, 0.0, 10.0},
};

class DelayTest : public DeviceStatusTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayTest, PausesOnlyForOneTo120UnitsAndAsksAgainOnBit7) {
    const DelayCase& c = GetParam();
    for (uint8_t delay : c.delays) {
        // The closing 0x00 reply has an empty text, which leaves no line, so the expected lines
        // come from the other delays alone.
        serial.QueueReply(DmReply(delay, delay == 0x00 ? "" : "Busy"));
    }
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Handle(0x02), 0);
    const double elapsed = SecondsBetween(start, Clock::now());

    EXPECT_GE(elapsed, c.minSeconds);
    EXPECT_LT(elapsed, c.maxSeconds);
    // One request per queued reply shows that bit 7 alone decides on another round, and that the
    // request does not change between rounds.
    EXPECT_EQ(serial.SentOfType(REQ_GET_DELAY_NOTIFY), std::vector<Frame>(c.delays.size(), kDm));
    Lines expected;
    for (uint8_t delay : c.delays) {
        if (delay != 0x00) {
            expected.push_back("< Busy");
        }
    }
    EXPECT_EQ(owner.LoggedLines(), expected);
    EXPECT_EQ(worker.LastMessageId(), 0);
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayTest, ::testing::ValuesIn(kDelayCases),
                         [](const ::testing::TestParamInfo<DelayCase>& p) {
                             return std::string(p.param.name);
                         });

// Compares the send times of the two frames, which places the pause between the rounds; the total
// time alone could not tell it from a pause after the last one.
TEST_F(DeviceStatusTest, TheSameDmRequestGoesAgainOnlyAfterThePause) {
    serial.QueueReply(DmReply(0x84, "Erasing"));
    serial.QueueReply(DmReply(0x00, ""));
    EXPECT_EQ(Handle(0x02), 0);
    const std::vector<ScriptedLink::SentFrame> sent = serial.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, sent[0].bytes);
    EXPECT_GE(SecondsBetween(sent[0].at, sent[1].at), 1.9);
    EXPECT_EQ(owner.LoggedLines(), Lines{"< Erasing"});
}

TEST_F(DeviceStatusTest, DeviceTextsEndAtTheirFirstNulAndNeverIncludeWhatFollows) {
    // The explicit length is needed, because a string built from the bare literal would stop at
    // the NUL and the hidden part would not be sent.
    serial.QueueReply(DmReply(0x00, std::string("ab\0cd", 5)));
    EXPECT_EQ(Handle(0x02), 0);
    // This text has no NUL of its own, so the length must end it. The `last` byte and the checksum
    // that follow in the frame must not show up in the line.
    serial.QueueReply(NmReply(0, "xyz", 1));
    EXPECT_EQ(Handle(0x01), 0);
    serial.QueueReply(WmReply(1, std::string("ok\0hidden", 9)));
    EXPECT_EQ(Handle(0x10), 0);

    EXPECT_EQ(owner.LoggedLines(), (Lines{"< ab", "< xyz"}));
    ASSERT_EQ(owner.Boxes().size(), 1u);
    EXPECT_EQ(owner.Boxes()[0].text, "< ok");
}

// ---------------------------------------------------------------------------------------------
// "WM": the question box.

struct WarningCase {
    uint8_t answerStyle;
    BoxButtons buttons;
    BoxResult answer;
    bool accepted;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << "style " << int(c.answerStyle) << " answer " << int(c.answer);
}

// OK, Retry and Yes accept, while Cancel and No decline. Styles 3 and 0xFF cover the fall-back to
// Yes and No.
const std::vector<WarningCase> kWarningCases = {
    {1, BoxButtons::OkCancel, BoxResult::Ok, true},
    {1, BoxButtons::OkCancel, BoxResult::Cancel, false},
    {2, BoxButtons::RetryCancel, BoxResult::Retry, true},
    {2, BoxButtons::RetryCancel, BoxResult::Cancel, false},
    {0, BoxButtons::YesNo, BoxResult::Yes, true},
    {0, BoxButtons::YesNo, BoxResult::No, false},
    {3, BoxButtons::YesNo, BoxResult::No, false},
    {0xFF, BoxButtons::YesNo, BoxResult::Yes, true},
};

class WarningTest : public DeviceStatusTest, public ::testing::WithParamInterface<WarningCase> {};

// The question goes to the box alone and leaves no status line. A declined box returns 2 and
// records 4614, the same as a warning that could not be fetched.
TEST_P(WarningTest, AsksWithTheButtonsOfTheAnswerStyle) {
    const WarningCase& c = GetParam();
    serial.QueueReply(WmReply(c.answerStyle, "Replace the boot block?"));
    owner.QueueBoxAnswer(c.answer);

    EXPECT_EQ(Handle(0x10), c.accepted ? 0 : 2);

    const std::vector<FakeWindow::Box> boxes = owner.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "< Replace the boot block?");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].style.buttons, c.buttons);
    EXPECT_EQ(boxes[0].style.icon, BoxIcon::Question);
    EXPECT_EQ(worker.LastMessageId(), c.accepted ? 0 : 4614);
    EXPECT_TRUE(owner.StatusLines().empty());
}

// With no name generator the cases are numbered, and PrintTo supplies the style and answer for a
// failure.
INSTANTIATE_TEST_SUITE_P(Styles, WarningTest, ::testing::ValuesIn(kWarningCases));

TEST_F(DeviceStatusTest, WarningTimeOutIsRecordedInCodedModeOnly) {
    for (bool coded : {false, true}) {
        worker.SetCodedMessages(coded);
        // Success sends nothing, but the call leaves the retry count, time-out and link behind for
        // GetWarningMessage, which takes no arguments.
        ASSERT_EQ(Handle(0x00, 1), 0);  // fills the context only
        EXPECT_EQ(worker.GetWarningMessage(), 1);
        EXPECT_EQ(worker.LastMessageId(), coded ? 4146 : 0) << "coded " << coded;
        // One retry makes two attempts per pass. The link keeps its sent frames across both
        // passes, so the count is 2 after the first and 4 after the second.
        EXPECT_EQ(serial.SentOfType(REQ_GET_WARNING).size(), coded ? 4u : 2u);
    }
    EXPECT_TRUE(owner.StatusLines().empty());
    EXPECT_TRUE(owner.Boxes().empty());
}

// The four attempts meet, in order, a wrong checksum, a frame without its text byte and checksum,
// a refused send and a good reply. Unlike failed notify and delay attempts, these leave no message
// number once the fetch succeeds.
TEST_F(DeviceStatusTest, WarningRetriesSilentlyAfterABadReplyOrARefusedSend) {
    serial.QueueReply(WithBadChecksum(WmReply(1, "A")));
    serial.QueueReply(Truncated(WmReply(1, "A"), 2));
    serial.Queue(REQ_GET_WARNING, ScriptedLink::SendFailure());
    serial.QueueReply(WmReply(2, "B"));
    owner.QueueBoxAnswer(BoxResult::Retry);

    EXPECT_EQ(Handle(0x10, 3), 0);

    EXPECT_EQ(serial.SentOfType(REQ_GET_WARNING), std::vector<Frame>(4, kWm));
    ASSERT_EQ(owner.Boxes().size(), 1u);
    EXPECT_EQ(owner.Boxes()[0].text, "< B");
    EXPECT_EQ(worker.LastMessageId(), 0);
    EXPECT_TRUE(owner.StatusLines().empty());
}

// ---------------------------------------------------------------------------------------------
// Attempts of one exchange: counts, time-outs, bad replies, refused sends.

TEST_F(DeviceStatusTest, EachExchangeMakesRetriesPlusOneAttemptsWithDoublingWaits) {
    for (int retries : {0, 1, 3}) {
        // A fresh link for each retry count keeps the sent frames of the rounds apart. The
        // datagram link can be null because the serial link is selected.
        ScriptedLink silent;
        silent.SetReplyArea(&area);
        const int timeoutMs = 20;
        EXPECT_EQ(worker.HandleDeviceStatus(&owner, 0x02, retries, timeoutMs, kL, kAddress, true,
                                            false, "", 0, nullptr, &silent),
                  2);
        const std::vector<ScriptedLink::SentFrame> sent = silent.Sent();
        ASSERT_EQ(sent.size(), static_cast<size_t>(retries + 1)) << "retries " << retries;
        // Each gap is one wait of t and one pause of t, t doubling: 40, 80, 160 ms at least.
        double t = timeoutMs / 1000.0;
        for (size_t i = 1; i < sent.size(); ++i) {
            // The 2 ms allowance absorbs timer rounding. With three retries there are four frames
            // and so three gaps.
            EXPECT_GE(SecondsBetween(sent[i - 1].at, sent[i].at), 2 * t - 0.002) << "gap " << i;
            t *= 2;
        }
        EXPECT_EQ(worker.LastMessageId(), 4169);
    }
    EXPECT_TRUE(owner.StatusLines().empty());
}

// The worker must ignore what lies in the area before it sends, or a leftover reply would be taken
// as the answer to a newer request.
TEST_F(DeviceStatusTest, AReplyFiledBeforeTheRequestDoesNotAnswerIt) {
    ASSERT_TRUE(serial.Inject(DmReply(0x00, "stale")));
    EXPECT_EQ(Handle(0x02), 2);
    EXPECT_EQ(worker.LastMessageId(), 4169);

    // Clears the 4169 of the first exchange, so that the check below proves the second one
    // recorded it anew. The return value cannot show that, since a failed notify still returns 0.
    worker.RecordFailure(0);
    ASSERT_TRUE(serial.Inject(NmReply(0, "stale", 1)));
    EXPECT_EQ(Handle(0x01), 0);
    EXPECT_EQ(worker.LastMessageId(), 4169);

    EXPECT_TRUE(owner.StatusLines().empty());
    EXPECT_EQ(serial.Sent().size(), 2u);
}

// With no retries, a single wait has to cover the 100 ms delay. A worker that looked only once
// right after sending would return 2.
TEST_F(DeviceStatusTest, AReplyFiledLateButWithinTheWaitAnswers) {
    serial.QueueReply(DmReply(0x00, "late"), 100);
    EXPECT_EQ(Handle(0x02, 0, 2000), 0);
    EXPECT_EQ(owner.LoggedLines(), Lines{"< late"});
}

struct BadReplyCase {
    const char* name;
    uint8_t status;
    Frame bad;
    Frame good;
    // The number of the rejected first attempt, which stays recorded even though the second
    // attempt succeeds.
    int recorded;
    Frame request;  // sent twice, the same both times
};

void PrintTo(const BadReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// A delay reply with a bad checksum or a cut records 4173, and one from another module 4172. For
// notify the numbers are 4174 and 4175, the latter also for a wrong sequence number. Cutting three
// bytes from the delay reply "x" removes checksum, text and length, so the frame ends at its delay
// byte.
const std::vector<BadReplyCase> kBadReplyCases = {
    {"DmChecksum", 0x02, WithBadChecksum(DmReply(0, "x")), DmReply(0, "good"), 4173, kDm},
    {"DmOtherModule", 0x02, DmReply(0, "x", kOtherAddress), DmReply(0, "good"), 4172, kDm},
    {"DmCutShort", 0x02, Truncated(DmReply(0, "abc"), 2), DmReply(0, "good"), 4173, kDm},
    {"DmCutShortOfItsText", 0x02, DmCutShortOfItsText(), DmReply(0, "good"), 4173, kDm},
    {"DmCutBeforeItsLength", 0x02, Truncated(DmReply(0, "x"), 3), DmReply(0, "good"), 4173, kDm},
    {"NmChecksum", 0x01, WithBadChecksum(NmReply(0, "x", 1)), NmReply(0, "good", 1), 4174, kNm0},
    {"NmOtherModule", 0x01, NmReply(0, "x", 1, kOtherAddress), NmReply(0, "good", 1), 4175, kNm0},
    {"NmOtherSequence", 0x01, NmReply(1, "x", 1), NmReply(0, "good", 1), 4175, kNm0},
    {"NmCutShort", 0x01, Truncated(NmReply(0, "abc", 1), 2), NmReply(0, "good", 1), 4174, kNm0},
    {"NmCutBeforeItsLength", 0x01, Truncated(NmReply(0, "", 1), 4), NmReply(0, "good", 1), 4174,
     kNm0},
};

class BadReplyTest : public DeviceStatusTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadReplyTest, IsRecordedUnseenAndTheRequestIsTriedAgain) {
    const BadReplyCase& c = GetParam();
    for (bool coded : {false, true}) {
        // A new link per mode starts with an empty queue and an empty list of sent frames, so each
        // pass must show exactly two requests.
        ScriptedLink link;
        link.SetReplyArea(&area);
        owner.Clear();
        worker.SetCodedMessages(coded);
        link.QueueReply(c.bad);
        link.QueueReply(c.good);

        EXPECT_EQ(worker.HandleDeviceStatus(&owner, c.status, 1, 20, kL, kAddress, true, false, "",
                                            0, nullptr, &link),
                  0);

        EXPECT_EQ(worker.LastMessageId(), c.recorded);
        EXPECT_EQ(owner.LoggedLines(), Lines{"< good"});
        // Index 2 holds the request type, after the two leading bytes 0x51 and 0x56.
        EXPECT_EQ(link.SentOfType(c.request[2]), std::vector<Frame>(2, c.request));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, BadReplyTest, ::testing::ValuesIn(kBadReplyCases),
                         [](const ::testing::TestParamInfo<BadReplyCase>& p) {
                             return std::string(p.param.name);
                         });

struct LinkCase {
    const char* name;
    bool useSerial;
    bool broadcast;
    int recorded;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// The number of a refused send depends on the link, 4171 for serial and 4170 for datagrams,
// whether broadcast or not.
const std::vector<LinkCase> kLinkCases = {
    {"Serial", true, false, 4171},
    {"DatagramUnicast", false, false, 4170},
    {"DatagramBroadcast", false, true, 4170},
};

class LinkChoiceTest : public DeviceStatusTest, public ::testing::WithParamInterface<LinkCase> {};

// The first send is refused and the second answered, so one retry suffices for success while the
// number of the refusal stays recorded. The link lists the refused frame as sent too, hence two
// frames.
TEST_P(LinkChoiceTest, SendsOnTheContextLinkAndRecordsARefusedSend) {
    const LinkCase& c = GetParam();
    ScriptedLink& used = c.useSerial ? serial : udp;
    ScriptedLink& unused = c.useSerial ? udp : serial;
    used.Queue(REQ_GET_DELAY_NOTIFY, ScriptedLink::SendFailure());
    used.QueueReply(DmReply(0x00, "done"));

    EXPECT_EQ(Handle(0x02, 1, 20, c.useSerial, c.broadcast), 0);

    EXPECT_EQ(worker.LastMessageId(), c.recorded);
    EXPECT_EQ(owner.LoggedLines(), Lines{"< done"});
    EXPECT_EQ(unused.SentCount(), 0);
    const std::vector<ScriptedLink::SentFrame> sent = used.Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const ScriptedLink::SentFrame& frame : sent) {
        EXPECT_EQ(frame.bytes, kDm);
        // The target travels with every frame, on the serial link as well, so host and port are
        // checked in all cases.
        EXPECT_EQ(frame.target.broadcast, c.broadcast);
        EXPECT_EQ(frame.target.host, "127.0.0.1");
        EXPECT_EQ(frame.target.port, 20822);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkChoiceTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(DeviceStatusTest, AnAddressLengthOutsideOneToSixIsClamped) {
    const uint8_t address[6] = {9, 8, 7, 6, 5, 4};
    // Each pair gives the length passed in and the one that must appear in the frame. The -3 must
    // be clamped as a signed number: turned into a byte first it would be 253 and end up as 6
    // instead of 1.
    struct {
        int given;
        int used;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {6, 6}, {9, 6}, {300, 6}};
    for (const auto& c : cases) {
        ScriptedLink link;
        link.SetReplyArea(&area);
        // The reply carries an address of the clamped length, since with any other length the
        // worker would not recognise it as its own.
        const Frame reply =
            AddText(std::move(FrameBuilder(RPL_DELAY_NOTIFY).Add(address, c.used).Add(0x00)), "ok");
        link.QueueReply(reply);
        EXPECT_EQ(worker.HandleDeviceStatus(&owner, 0x02, 0, 20, c.given, address, true, false, "",
                                            0, nullptr, &link),
                  0)
            << "length " << c.given;
        EXPECT_EQ(link.SentOfType(REQ_GET_DELAY_NOTIFY),
                  std::vector<Frame>{BuildGetDelayNotifyRequest(address, c.used)})
            << "length " << c.given;
    }
}

// ---------------------------------------------------------------------------------------------
// Cancel: the only end of a device that never says it is done.

// Answers every "NM" with a text that is never the last, echoing its sequence number.
ScriptedLink::Action EndlessNotify(const Frame& request) {
    // The sequence byte follows three leading bytes and the address, at index 5 here, as in kNm0.
    // It must be echoed, because a reply with another sequence number is rejected.
    return ScriptedLink::Reply(NmReply(request[3 + kL], "more", 0));
}

ScriptedLink::Action EndlessDelay(const Frame&) {
    // Bit 7 with zero units asks for another round at once, and the empty text leaves no line.
    return ScriptedLink::Reply(DmReply(0x80, ""));
}

// The same, at the pace of a device that takes a millisecond to answer.
ScriptedLink::Action PacedEndlessDelay(const Frame& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return EndlessDelay(request);
}

struct CancelCase {
    const char* name;
    uint8_t status;
    ScriptedLink::Action (*respond)(const Frame& request);
    int cancelAtRequest;  // 0: cancelled before the status is handled
    // A cancelled notify still returns 0, as a failed one does, while a cancelled delay gives up
    // with 2.
    int result;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<CancelCase> kCancelCases = {
    {"EndlessNotify", 0x01, EndlessNotify, 50, 0},
    {"EndlessDelay", 0x02, EndlessDelay, 50, 2},
    {"NotifyCancelledBefore", 0x01, EndlessNotify, 0, 0},
    {"DelayCancelledBefore", 0x02, EndlessDelay, 0, 2},
};

class CancelTest : public DeviceStatusTest, public ::testing::WithParamInterface<CancelCase> {};

// The cancel arrives while a request is being answered, and that answer must still be processed.
// With a cancel at request 50, exactly 50 rounds are made. A cancel issued before the call is not
// cleared by it and still lets one round through.
TEST_P(CancelTest, EndsTheLoopAfterTheRoundInProgress) {
    const CancelCase& c = GetParam();
    // A safety net for a loop that ignores the cancel: silence after 1000 rounds ends it with
    // a recorded time-out, which the checks below tell from a cancel.
    int requests = 0;
    serial.SetResponder(
        static_cast<uint8_t>(c.status == 0x01 ? REQ_GET_NOTIFY : REQ_GET_DELAY_NOTIFY),
        [&](const Frame& request) {
            ++requests;
            // The count is raised first, so requests are numbered from 1 and a row with 0 never
            // cancels here.
            if (requests == c.cancelAtRequest) {
                worker.Cancel();
            }
            return requests > 1000 ? ScriptedLink::Silent() : c.respond(request);
        });
    if (c.cancelAtRequest == 0) {
        worker.Cancel();
    }

    EXPECT_EQ(Handle(c.status), c.result);

    const int rounds = c.cancelAtRequest == 0 ? 1 : c.cancelAtRequest;
    EXPECT_EQ(requests, rounds);
    // A cancel records no number, whereas the safety net would leave a time-out.
    EXPECT_EQ(worker.LastMessageId(), 0);
    if (c.status == 0x01) {
        const std::vector<Frame> sent = serial.SentOfType(REQ_GET_NOTIFY);
        ASSERT_EQ(sent.size(), static_cast<size_t>(rounds));
        for (size_t i = 0; i < sent.size(); ++i) {
            // The sequence starts at 0 and rises by one per round, up to 49 in the longest case.
            EXPECT_EQ(sent[i], BuildGetNotifyRequest(kAddress, kL, static_cast<uint8_t>(i)));
        }
        EXPECT_EQ(owner.LoggedLines(), Lines(static_cast<size_t>(rounds), "< more"));
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, CancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& p) {
                             return std::string(p.param.name);
                         });

// Cancel is called here from a second thread while Handle blocks in its loop, the way a window
// would use it. The responder's pace of a millisecond keeps the number of rounds during the 200 ms
// moderate.
TEST_F(DeviceStatusTest, CancelFromTheOwnersThreadStopsAnEndlessDelay) {
    const Clock::time_point start = Clock::now();
    // Safety net as above, by time: silence after 20 s ends a loop that ignores the cancel.
    serial.SetResponder(REQ_GET_DELAY_NOTIFY, [&](const Frame& request) {
        return Clock::now() - start > std::chrono::seconds(20) ? ScriptedLink::Silent()
                                                               : PacedEndlessDelay(request);
    });
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        worker.Cancel();
    });

    EXPECT_EQ(Handle(0x02), 2);
    // The thread must be joined before its object is destroyed, because destroying a joinable
    // std::thread ends the program.
    canceller.join();

    EXPECT_LT(SecondsBetween(start, Clock::now()), 20.0);
    EXPECT_EQ(worker.LastMessageId(), 0);
    EXPECT_GE(serial.SentCount(), 1);
}

// The cancel is looked at between rounds, not between the attempts of one request. Although it is
// already set, the silent first attempt is followed by a second, whose answer is shown; the third
// attempt allowed by two retries is not needed.
TEST_F(DeviceStatusTest, OneExchangesAttemptsDoNotLookAtTheCancel) {
    worker.Cancel();
    serial.Queue(REQ_GET_NOTIFY, ScriptedLink::Silent());
    serial.QueueReply(NmReply(0, "still", 1));
    Handle(0x01, 2);
    EXPECT_EQ(serial.SentOfType(REQ_GET_NOTIFY), std::vector<Frame>(2, kNm0));
    EXPECT_EQ(owner.LoggedLines(), Lines{"< still"});
}

}  // namespace
}  // namespace quorvane::test
