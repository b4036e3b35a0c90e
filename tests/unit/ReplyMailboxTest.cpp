#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CReplyMailbox.h"
#include "protocol/Requests.h"

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A mailbox whose filing side the tests drive directly, as a link's receive side would.
class TestMailbox : public CReplyMailbox {
public:
    using CReplyMailbox::AddEnumerateRecord;
    using CReplyMailbox::FileReply;
    // Nothing is sent here: the call ignores its arguments and returns false, because the tests
    // drive only the receiving side.
    bool SendFrame(const uint8_t*, int, const SendTarget&) override { return false; }
};

// Finish completes the frame, so a body of n bytes gives n + 4: two magic bytes, the type at index
// 2, the body from index 3 and the checksum last. A one-byte status body makes 5 bytes.
Frame Reply(uint8_t type, const Bytes& body) {
    return FrameBuilder(type).Add(body.data(), static_cast<int>(body.size())).Finish();
}

// A reply of the type, padded with zeros to the total length (checksum last).
Frame ReplyOfLength(uint8_t type, int total) {
    // The total must be at least 4, the bytes around the body; a smaller value would turn into a
    // huge unsigned size.
    Bytes body(static_cast<size_t>(total - 4));
    for (size_t i = 0; i < body.size(); ++i) {
        // The body counts up from 1, so a 50-byte reply carries 1 to 46. Neighbouring bytes
        // differ, which makes a shifted or cut copy show in a comparison.
        body[i] = static_cast<uint8_t>(i + 1);
    }
    return Reply(type, body);
}

// Builds a whole 32-byte record: the name in its fixed-width field, the kind byte, three more
// bytes and the checksum at index 31. Changing either the name or the kind gives a record that
// counts as distinct.
Frame EnumerateReply(const std::string& name, uint8_t kind = 2) {
    return FrameBuilder(RPL_ENUMERATE)
        .AddText(name.c_str(), kDeviceNameWidth)
        .Add(kind)
        .Add(2)
        .Add(0)
        .Add(0)
        .Finish();
}

class ReplyMailboxTest : public ::testing::Test {
protected:
    // The mailbox needs an area before it can file anything. An address length of 1 matches the
    // single address byte that starts most bodies below; a test with longer addresses sets its
    // own.
    void SetUp() override {
        box.SetReplyArea(&area);
        box.SetAddressLength(1);
    }
    // Returns FileReply's verdict: true when the frame was stored, false when it was refused. A
    // null sender stands for a link that has no network peer.
    bool File(const Frame& frame, const ReplySender* sender = nullptr) {
        return box.FileReply(frame.data(), static_cast<int>(frame.size()), sender);
    }
    // Takes the area's lock, as another thread may be filing. It must not be called with that lock
    // already held, since std::mutex is not recursive.
    bool Fresh(ReplySlot slot) {
        std::lock_guard<std::mutex> guard(area.lock);
        return area.Slot(slot).fresh;
    }

    // Declared before the mailbox that is pointed at it, so it is destroyed after the mailbox.
    ReplyArea area;
    TestMailbox box;
};

TEST_F(ReplyMailboxTest, AReplyFiledBeforeTheResetDoesNotEndTheNextWait) {
    ASSERT_TRUE(File(Reply(RPL_STATUS, {0x00})));
    // The reset drops the fresh mark as well as the event. That is why the wait times out and the
    // copy gives 0 bytes, although the reply was filed.
    box.ResetEvent(ReplyEvent::Reply);
    EXPECT_EQ(box.WaitReply(ReplySlot::Status, 30), WAIT_TIMEOUT);
    uint8_t out[5] = {};
    EXPECT_EQ(box.CopyStatus(out, 5), 0);
}

TEST_F(ReplyMailboxTest, AReplyFiledAfterTheResetEndsTheWaitAtOnce) {
    // The reset has to come before the reply can arrive; done after filing, it would discard the
    // very reply being waited for.
    box.ResetEvent(ReplyEvent::Reply);
    const Frame status = Reply(RPL_STATUS, {0x21});
    ASSERT_TRUE(File(status));
    EXPECT_EQ(box.WaitReply(ReplySlot::Status, 5000), WAIT_OBJECT_0);
    uint8_t out[5] = {};
    ASSERT_EQ(box.CopyStatus(out, 5), 5);
    EXPECT_EQ(Bytes(out, out + 5), status);
}

TEST_F(ReplyMailboxTest, ResetTouchesOnlyTheSlotsOfItsEvent) {
    ASSERT_TRUE(File(Reply(RPL_STATUS, {0x00})));
    ASSERT_TRUE(File(Reply(RPL_CONNECT, {1, 0x00})));
    ASSERT_TRUE(File(Reply(RPL_NOTIFY, {1, 0, 0, 1})));
    // Resetting one event clears that event and the fresh marks of its own slots. The status and
    // notify replies, filed under other events, must stay readable.
    box.ResetEvent(ReplyEvent::Connect);
    EXPECT_TRUE(Fresh(ReplySlot::Status));
    EXPECT_TRUE(Fresh(ReplySlot::Notify));
    EXPECT_FALSE(Fresh(ReplySlot::Connect));
    EXPECT_FALSE(area.EventFor(ReplyEvent::Connect).IsSet());
    EXPECT_TRUE(area.EventFor(ReplyEvent::Reply).IsSet());

    // The shared reply event covers six slots at once.
    ASSERT_TRUE(File(ReplyOfLength(RPL_DEVICE_INFO, 50)));
    ASSERT_TRUE(File(Reply(RPL_ALL_DONE, {1, 0x00})));
    box.ResetEvent(ReplyEvent::Reply);
    EXPECT_FALSE(Fresh(ReplySlot::Status));
    EXPECT_FALSE(Fresh(ReplySlot::DeviceInfo));
    EXPECT_FALSE(Fresh(ReplySlot::AllDone));
    EXPECT_TRUE(Fresh(ReplySlot::Notify));
}

// Both frames must belong to the same event. Otherwise the first would not wake the waiter and the
// case would prove nothing.
struct SharedEventCase {
    const char* name;
    ReplySlot waitedFor;
    Frame other;  // a reply of another type on the same event
    Frame right;  // the reply the wait is for
};

class SharedEvent : public ReplyMailboxTest,
                    public ::testing::WithParamInterface<SharedEventCase> {};

// Another type on the same event wakes the waiter; the wait must go on, and still see the right
// reply when it comes later within the time-out.
TEST_P(SharedEvent, OnlyTheWaitedForTypeEndsTheWait) {
    const SharedEventCase& c = GetParam();
    box.ResetEvent(EventOf(c.waitedFor));
    // The first pause normally lets the main thread block in WaitReply before the wrong reply
    // arrives. The right one follows about 100 ms after the start, far inside the 5000 ms
    // time-out.
    std::thread filer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        File(c.other);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        File(c.right);
    });
    const uint32_t result = box.WaitReply(c.waitedFor, 5000);
    // Copied at once: had the wait ended at the other reply, the slot would not be filed yet.
    uint8_t out[64] = {};
    const int copied = box.CopySlot(c.waitedFor, out, sizeof out);
    // Joined before any ASSERT: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    filer.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    ASSERT_EQ(copied, static_cast<int>(c.right.size()));
    EXPECT_EQ(Bytes(out, out + copied), c.right);
}

TEST_P(SharedEvent, AnotherTypeAloneLetsTheWaitTimeOut) {
    const SharedEventCase& c = GetParam();
    box.ResetEvent(EventOf(c.waitedFor));
    std::thread filer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        File(c.other);
    });
    const Clock::time_point start = Clock::now();
    // The wrong reply arrives after about 10 ms, so a wait that ended on it would return far too
    // early. The lower bound of 140 ms leaves 10 ms of slack for timer rounding.
    const uint32_t result = box.WaitReply(c.waitedFor, 150);
    const auto waited = Clock::now() - start;
    filer.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_GE(waited, std::chrono::milliseconds(140));
}

// Three pairs use the general reply event and one uses the notify event, which the notify and
// delay-notify slots share. The lambda turns each case name into the test's suffix, so names must
// be unique and made of characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SharedEvent,
    ::testing::Values(SharedEventCase{"StatusAfterDeviceInfo", ReplySlot::Status,
                                      ReplyOfLength(RPL_DEVICE_INFO, 50),
                                      Reply(RPL_STATUS, {0x00})},
                      SharedEventCase{"ModuleIdsAfterWarning", ReplySlot::ModuleIds,
                                      Reply(RPL_WARNING, {1, 0, 2, 'h', 'i'}),
                                      Reply(RPL_MODULE_IDS, {0, 0, 1, 5, 1})},
                      SharedEventCase{"DelayNotifyAfterNotify", ReplySlot::DelayNotify,
                                      Reply(RPL_NOTIFY, {1, 0, 1, 'x', 1}),
                                      Reply(RPL_DELAY_NOTIFY, {1, 9, 0})},
                      SharedEventCase{"AllDoneAfterStatus", ReplySlot::AllDone,
                                      Reply(RPL_STATUS, {0x00}), Reply(RPL_ALL_DONE, {1, 0x00})}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A reply of the waited-for type filed right behind one of another type, many times over: the
// waiter's reset of the event after the wrong wake-up must never swallow the right one.
TEST_F(ReplyMailboxTest, NoReplyIsLostBetweenAWrongWakeUpAndTheReset) {
    const Frame info = ReplyOfLength(RPL_DEVICE_INFO, 50);
    const Frame status = Reply(RPL_STATUS, {0x00});
    for (int round = 0; round < 200; ++round) {
        // Each round leaves the status slot fresh and the event set. Without this reset the next
        // wait would end at once on the previous round's reply.
        box.ResetEvent(ReplyEvent::Reply);
        // There is no pause between the two filings, so over 200 rounds the status reply can land
        // at varying points around the waiter's wake-up, its check of the slot and its reset of
        // the event.
        std::thread filer([&] {
            File(info);
            File(status);
        });
        const Clock::time_point start = Clock::now();
        const uint32_t result = box.WaitReply(ReplySlot::Status, 5000);
        const auto waited = Clock::now() - start;
        filer.join();
        ASSERT_EQ(result, WAIT_OBJECT_0) << "round " << round;
        // A swallowed wake-up would only show as a wait that runs into its time-out.
        ASSERT_LT(waited, std::chrono::milliseconds(2500)) << "round " << round;
    }
}

TEST_F(ReplyMailboxTest, CopiesAreBoundedByTheRequestAndTheReply) {
    const Frame ids = Reply(RPL_MODULE_IDS, {0, 0, 6, 1, 2, 3, 4, 5, 6, 1});  // 14 bytes
    ASSERT_TRUE(File(ids));
    uint8_t out[40];
    // The filler marks bytes the copy must not touch: after an 8-byte copy out[8] still holds
    // 0xEE, and after the full 14-byte copy out[14] does.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(box.CopyModuleIds(out, 8), 8);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(ids.begin(), ids.begin() + 8));
    EXPECT_EQ(out[8], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    // The count is the smaller of the room offered and the reply's length: 8 of 14, then 14 of 40,
    // then 0 of 0. The earlier copy did not use the reply up, so it can be read again in full.
    ASSERT_EQ(box.CopyModuleIds(out, sizeof out), 14);
    EXPECT_EQ(Bytes(out, out + 14), ids);
    EXPECT_EQ(out[14], 0xEE);
    EXPECT_EQ(box.CopyModuleIds(out, 0), 0);
}

TEST_F(ReplyMailboxTest, AReplyLongerThanItsSlotIsRefusedAndKeepsTheOldOne) {
    // A reply of exactly the slot's capacity is accepted; one byte more is refused.
    const Frame fits = ReplyOfLength(RPL_DEVICE_INFO, SlotCapacity(ReplySlot::DeviceInfo));
    ASSERT_TRUE(File(fits));
    // Clears the traces of the accepted reply, so that an event or fresh mark seen afterwards
    // could only come from the refused one. The stored bytes survive the reset, which lets the
    // test compare them below.
    box.ResetEvent(ReplyEvent::Reply);
    EXPECT_FALSE(File(ReplyOfLength(RPL_DEVICE_INFO, SlotCapacity(ReplySlot::DeviceInfo) + 1)));
    EXPECT_FALSE(area.EventFor(ReplyEvent::Reply).IsSet());
    EXPECT_FALSE(Fresh(ReplySlot::DeviceInfo));
    EXPECT_EQ(Bytes(area.Slot(ReplySlot::DeviceInfo).bytes.begin(),
                    area.Slot(ReplySlot::DeviceInfo).bytes.begin() + fits.size()),
              fits);

    EXPECT_FALSE(File(ReplyOfLength(RPL_STATUS, 6)));
    // A connect reply is 3 bytes of magic and type, the address, one more byte and the checksum.
    // With the longest address of 6 that makes 11, so 12 cannot fit.
    EXPECT_FALSE(File(ReplyOfLength(RPL_CONNECT, 12)));
}

TEST_F(ReplyMailboxTest, EachTextSlotKeepsItsOwnLength) {
    const Frame warning =
        Reply(RPL_WARNING, {1, 0, 12, 'p', 'o', 'w', 'e', 'r', ' ', 'c', 'y', 'c', 'l', 'e', '?'});
    const Frame notify = Reply(RPL_NOTIFY, {1, 0, 2, 'o', 'k', 1});
    // Both are filed before either is read. The warning has 19 bytes and the notify 10, so a
    // length kept in common would make the first copy come out short.
    ASSERT_TRUE(File(warning));
    ASSERT_TRUE(File(notify));
    uint8_t out[1024] = {};
    ASSERT_EQ(box.CopyWarning(out, sizeof out), static_cast<int>(warning.size()));
    EXPECT_EQ(Bytes(out, out + warning.size()), warning);
    ASSERT_EQ(box.CopyNotify(out, sizeof out), static_cast<int>(notify.size()));
    EXPECT_EQ(Bytes(out, out + notify.size()), notify);
}

TEST_F(ReplyMailboxTest, EverySlotCopiesNothingUntilFiled) {
    uint8_t out[2050];
    // This loop follows kReplySlotCount and picks up new slots by itself, while the list of named
    // copy operations below has to be extended by hand.
    for (int i = 0; i < kReplySlotCount; ++i) {
        EXPECT_EQ(box.CopySlot(static_cast<ReplySlot>(i), out, sizeof out), 0) << "slot " << i;
    }
    for (auto copy :
         {&CReplyMailbox::CopyStatus, &CReplyMailbox::CopySetIpStatus,
          &CReplyMailbox::CopyModuleIds, &CReplyMailbox::CopyDeviceInfo,
          &CReplyMailbox::CopyConnect, &CReplyMailbox::CopyConfirm, &CReplyMailbox::CopyHeader,
          &CReplyMailbox::CopyCode, &CReplyMailbox::CopyDisconnect, &CReplyMailbox::CopyAllDone,
          &CReplyMailbox::CopyWarning, &CReplyMailbox::CopyNotify,
          &CReplyMailbox::CopyDelayNotify}) {
        EXPECT_EQ((box.*copy)(out, sizeof out), 0);
    }
}

TEST_F(ReplyMailboxTest, EachCopyOperationReadsItsOwnSlot) {
    struct Case {
        int (CReplyMailbox::*copy)(uint8_t*, int);
        Frame frame;
    };
    // Each frame differs from the rest in type and content, so an operation that reads a
    // neighbour's slot fails the comparison. The code reply carries packet number 0 and is
    // accepted with no expected number set, so the case relies on that number starting at 0.
    const Case cases[] = {
        {&CReplyMailbox::CopyStatus, Reply(RPL_STATUS, {0x01})},
        {&CReplyMailbox::CopySetIpStatus, Reply(RPL_SET_IP, {0x02})},
        {&CReplyMailbox::CopyModuleIds, Reply(RPL_MODULE_IDS, {0, 0, 1, 4, 1})},
        {&CReplyMailbox::CopyDeviceInfo, ReplyOfLength(RPL_DEVICE_INFO, 50)},
        {&CReplyMailbox::CopyConnect, Reply(RPL_CONNECT, {1, 0x03})},
        {&CReplyMailbox::CopyConfirm, Reply(RPL_CONFIRM, {1, 0x04})},
        {&CReplyMailbox::CopyHeader, Reply(RPL_UPGRADE_HEADER, {1, 0x05})},
        {&CReplyMailbox::CopyCode, Reply(RPL_UPGRADE_CODE, {1, 0, 0, 0x06})},
        {&CReplyMailbox::CopyDisconnect, Reply(RPL_DISCONNECT, {1, 0x07})},
        {&CReplyMailbox::CopyAllDone, Reply(RPL_ALL_DONE, {1, 0x08})},
        {&CReplyMailbox::CopyWarning, Reply(RPL_WARNING, {1, 0, 1, 'w'})},
        {&CReplyMailbox::CopyNotify, Reply(RPL_NOTIFY, {1, 0, 1, 'n', 1})},
        {&CReplyMailbox::CopyDelayNotify, Reply(RPL_DELAY_NOTIFY, {1, 3, 1, 'd'})},
    };
    // Everything is filed before anything is copied, which also shows that filing one type does
    // not disturb another's slot. The failure message prints byte 2, the type, as an int so that
    // it appears as a number.
    for (const Case& c : cases) {
        ASSERT_TRUE(File(c.frame)) << int(c.frame[2]);
    }
    for (const Case& c : cases) {
        uint8_t out[64] = {};
        ASSERT_EQ((box.*c.copy)(out, sizeof out), static_cast<int>(c.frame.size()))
            << int(c.frame[2]);
        EXPECT_EQ(Bytes(out, out + c.frame.size()), c.frame) << int(c.frame[2]);
    }
}

TEST_F(ReplyMailboxTest, TypesWithoutASlotAreRefused) {
    EXPECT_FALSE(File(Reply(0x11, {0, 0})));
    EXPECT_FALSE(File(Reply(REQ_CONNECT, {1, 0})));
    EXPECT_FALSE(File(Reply(RPL_ENUMERATE, {1, 2, 3})));  // too short to be a record
    // A refused frame must not set any event, or a waiter would wake for nothing.
    for (int i = 0; i < kReplyEventCount; ++i) {
        EXPECT_FALSE(area.events[static_cast<size_t>(i)].IsSet());
    }
}

struct PacketCase {
    const char* name;
    int addressLength;
    int expected;
    uint8_t high;
    uint8_t low;
    bool filed;
};

class CodePacketNumber : public ReplyMailboxTest,
                         public ::testing::WithParamInterface<PacketCase> {};

// The packet number sits right after the address, big-endian (bytes 4-5 when L is 1).
TEST_P(CodePacketNumber, OnlyTheExpectedPacketIsFiled) {
    const PacketCase& c = GetParam();
    box.SetAddressLength(c.addressLength);
    box.SetExpectedPacketNumber(c.expected);
    // The address is filled with 0x09, a value that none of the cases uses in a packet number, so
    // reading the number from inside the address cannot match by chance.
    Bytes body(static_cast<size_t>(c.addressLength), 0x09);
    body.push_back(c.high);
    body.push_back(c.low);
    body.push_back(0x00);
    const Frame frame = Reply(RPL_UPGRADE_CODE, body);
    // Three bytes of magic and type, the address, two number bytes, one more byte and the
    // checksum: 8 bytes when the address length is 1, 10 when it is 3.
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.addressLength + 7));
    EXPECT_EQ(File(frame), c.filed);
    EXPECT_EQ(area.EventFor(ReplyEvent::Code).IsSet(), c.filed);
    uint8_t out[13] = {};
    EXPECT_EQ(box.CopyCode(out, sizeof out), c.filed ? static_cast<int>(frame.size()) : 0);
}

// The swapped case carries 0x0201 against an expected 0x0102 and fails if the byte order is read
// the wrong way round. The last two show that an expected 0 means packet 0 and not any packet: 0
// is filed, 1 is refused.
INSTANTIATE_TEST_SUITE_P(Numbers, CodePacketNumber,
                         ::testing::Values(PacketCase{"L1Match", 1, 0x0102, 0x01, 0x02, true},
                                           PacketCase{"L1Swapped", 1, 0x0102, 0x02, 0x01, false},
                                           PacketCase{"L1Next", 1, 0x0102, 0x01, 0x03, false},
                                           PacketCase{"L3Match", 3, 0x1234, 0x12, 0x34, true},
                                           PacketCase{"L3Zero", 3, 0, 0x00, 0x00, true},
                                           PacketCase{"L3Other", 3, 0, 0x00, 0x01, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ReplyMailboxTest, AddressLengthStaysWithinOneToSix) {
    // Pairs of the length set and the length kept: values below 1 become 1 and values above 6
    // become 6.
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {255, 6}};
    for (const auto& c : cases) {
        box.SetAddressLength(c[0]);
        EXPECT_EQ(box.AddressLength(), c[1]) << c[0];
    }
}

TEST_F(ReplyMailboxTest, DeviceInfoRecordsItsSenderInEntryZero) {
    const ReplySender first{"127.0.0.5", 20822};
    // Gives entry 0 a sender through the enumerate path first, so the device-information reply has
    // to overwrite it rather than fill an empty entry.
    ASSERT_TRUE(File(EnumerateReply("a"), &first));
    const ReplySender device{"127.0.0.9", 40001};
    ASSERT_TRUE(File(ReplyOfLength(RPL_DEVICE_INFO, 50), &device));
    EXPECT_EQ(box.SenderAddress(0), "127.0.0.9");
    EXPECT_EQ(box.SenderPort(0), 40001);
    // Without a sender (the serial link) entry 0 stays.
    ASSERT_TRUE(File(ReplyOfLength(RPL_DEVICE_INFO, 50)));
    EXPECT_EQ(box.SenderAddress(0), "127.0.0.9");
    // Entry 0 belongs to the 0x10 reply too: it stays readable with no record collected.
    box.ClearEnumerate();
    const ReplySender later{"127.0.0.7", 40002};
    ASSERT_TRUE(File(ReplyOfLength(RPL_DEVICE_INFO, 50), &later));
    EXPECT_EQ(box.SenderAddress(0), "127.0.0.7");
    EXPECT_EQ(box.SenderPort(0), 40002);
    // Only entry 0 is readable without a record; the next index still gives an empty address.
    EXPECT_EQ(box.SenderAddress(1), "");
}

TEST_F(ReplyMailboxTest, EnumerateRecordsAreCollectedOnceWithTheirSenders) {
    const Frame a = EnumerateReply("alpha");
    const Frame b = EnumerateReply("beta");
    const ReplySender senderA{"127.0.0.2", 20822};
    const ReplySender senderB{"127.0.0.3", 20823};
    EXPECT_TRUE(box.AddEnumerateRecord(a.data(), &senderA));
    // The same 32 bytes from the same address, whatever its source port: one device repeating.
    EXPECT_FALSE(box.AddEnumerateRecord(a.data(), &senderA));
    const ReplySender otherPortOfA{"127.0.0.2", 40999};
    EXPECT_FALSE(box.AddEnumerateRecord(a.data(), &otherPortOfA));
    EXPECT_TRUE(File(b, &senderB));  // through the filing path
    Frame bad = EnumerateReply("gamma");
    bad[31] = static_cast<uint8_t>(bad[31] + 1);
    EXPECT_FALSE(box.AddEnumerateRecord(bad.data(), &senderB));
    // Differs from a only in the kind byte: a distinct record.
    EXPECT_TRUE(box.AddEnumerateRecord(EnumerateReply("alpha", 3).data(), nullptr));

    ASSERT_EQ(box.EnumerateCount(), 3);
    EXPECT_EQ(Bytes(box.EnumerateRecord(0), box.EnumerateRecord(0) + 32), a);
    EXPECT_EQ(Bytes(box.EnumerateRecord(1), box.EnumerateRecord(1) + 32), b);
    EXPECT_EQ(box.SenderAddress(0), "127.0.0.2");
    EXPECT_EQ(box.SenderPort(0), 20822);
    EXPECT_EQ(box.SenderAddress(1), "127.0.0.3");
    EXPECT_EQ(box.SenderPort(1), 20823);
    EXPECT_EQ(box.EnumerateRecord(3), nullptr);
    EXPECT_EQ(box.EnumerateRecord(-1), nullptr);
    EXPECT_EQ(box.SenderAddress(3), "");
    EXPECT_EQ(box.SenderPort(-1), 0);
    // Collecting signals nothing: the search waits a fixed time.
    EXPECT_FALSE(area.EventFor(ReplyEvent::Reply).IsSet());
}

TEST_F(ReplyMailboxTest, IdenticalRecordsAreTwoDevicesOnlyWhenTwoAddressesSentThem) {
    // Two racks out of the box: same (empty) name, same kind, byte-identical records.
    const Frame record = EnumerateReply("");
    const ReplySender rackA{"127.0.0.2", 20822};
    const ReplySender rackB{"127.0.0.3", 20822};
    EXPECT_TRUE(box.AddEnumerateRecord(record.data(), &rackA));
    EXPECT_TRUE(box.AddEnumerateRecord(record.data(), &rackB));
    EXPECT_FALSE(box.AddEnumerateRecord(record.data(), &rackB));
    ASSERT_EQ(box.EnumerateCount(), 2);
    EXPECT_EQ(box.SenderAddress(0), "127.0.0.2");
    EXPECT_EQ(box.SenderAddress(1), "127.0.0.3");

    // The serial link has no sender to tell two devices apart by: one record.
    box.ClearEnumerate();
    EXPECT_TRUE(box.AddEnumerateRecord(record.data(), nullptr));
    EXPECT_FALSE(box.AddEnumerateRecord(record.data(), nullptr));
    EXPECT_EQ(box.EnumerateCount(), 1);
}

TEST_F(ReplyMailboxTest, AFullEnumerateTableIgnoresTheNextRecord) {
    // The names must differ, or the duplicate check would refuse a record before the table is
    // full.
    for (int i = 0; i < kMaxEnumerateRecords; ++i) {
        const ReplySender sender{"127.0.1." + std::to_string(i), 1000 + i};
        ASSERT_TRUE(File(EnumerateReply("dev" + std::to_string(i)), &sender)) << i;
    }
    const ReplySender late{"127.0.2.1", 9};
    EXPECT_FALSE(File(EnumerateReply("one too many"), &late));
    ASSERT_EQ(box.EnumerateCount(), kMaxEnumerateRecords);
    // The literal 99 and 100 below assume a table of 100 records. Entry 99 is the last, with port
    // 1000 + 99 = 1099, and must not have been overwritten by the late record.
    EXPECT_EQ(Bytes(box.EnumerateRecord(99), box.EnumerateRecord(99) + 32),
              EnumerateReply("dev99"));
    EXPECT_EQ(box.SenderAddress(99), "127.0.1.99");
    EXPECT_EQ(box.SenderPort(99), 1099);
    EXPECT_EQ(box.EnumerateRecord(100), nullptr);

    box.ClearEnumerate();
    EXPECT_EQ(box.EnumerateCount(), 0);
    EXPECT_EQ(box.EnumerateRecord(0), nullptr);
    // The same record was collected before the clear. It is accepted again because duplicates are
    // looked for only among the records now held.
    EXPECT_TRUE(File(EnumerateReply("dev0")));
    EXPECT_EQ(box.EnumerateCount(), 1);
}

// With no area set, filing, collecting and copying yield nothing, and a reset must do no harm. The
// wait still lasts its full time-out instead of returning at once, so a caller sees an ordinary
// WAIT_TIMEOUT; 35 of 40 ms leaves slack for timer rounding.
TEST(ReplyMailboxWithoutArea, RefusesEverythingAndStillWaits) {
    TestMailbox box;
    const Frame status = Reply(RPL_STATUS, {0x00});
    const Frame record = EnumerateReply("x");
    EXPECT_FALSE(box.FileReply(status.data(), 5, nullptr));
    EXPECT_FALSE(box.AddEnumerateRecord(record.data(), nullptr));
    EXPECT_EQ(box.EnumerateCount(), 0);
    EXPECT_EQ(box.EnumerateRecord(0), nullptr);
    uint8_t out[5];
    EXPECT_EQ(box.CopyStatus(out, 5), 0);
    box.ResetEvent(ReplyEvent::Reply);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(box.WaitReply(ReplySlot::Status, 40), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(35));
}

}  // namespace
}  // namespace quorvane::test
