#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/CSerialLink.h"
#include "protocol/Checksum.h"
#include "protocol/Requests.h"
#include "support/PortAt.h"

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Chunks = std::vector<Bytes>;

Frame Reply(uint8_t type, const Bytes& body) {
    return FrameBuilder(type).Add(body.data(), static_cast<int>(body.size())).Finish();
}

Frame EnumerateReply(const std::string& name) {
    return FrameBuilder(RPL_ENUMERATE)
        .AddText(name.c_str(), kDeviceNameWidth)
        .Add(2)
        .Add(1)
        .Add(0)
        .Add(0)
        .Finish();
}

// A device-information reply with L = 1: address, then 45 bytes of information.
Frame DeviceInfoReply(uint8_t address) {
    Bytes body = {address};
    for (int i = 0; i < 45; ++i) {
        body.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    return Reply(RPL_DEVICE_INFO, body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Noise that can never hold the magic.
Bytes Noise(size_t count) {
    return Bytes(count, 0x00);
}

// A serial link on a reply area, fed directly with the chunks a port would deliver.
class SerialLinkParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetReplyArea(&area);
        link.SetAddressLength(1);
    }
    void Feed(const Bytes& chunk) { link.OnReceive(chunk.data(), static_cast<int>(chunk.size())); }
    void FeedAll(const Chunks& chunks) {
        for (const Bytes& chunk : chunks) {
            Feed(chunk);
        }
    }
    bool Fresh(ReplySlot slot) {
        std::lock_guard<std::mutex> guard(area.lock);
        return area.Slot(slot).fresh;
    }
    Bytes Copied(ReplySlot slot) {
        uint8_t out[2050];
        int n = link.CopySlot(slot, out, sizeof out);
        return Bytes(out, out + n);
    }
    bool Signalled(ReplyEvent event) { return area.EventFor(event).IsSet(); }

    ReplyArea area;
    CSerialLink link;
};

struct StreamCase {
    const char* name;
    Chunks chunks;
    Frame expected;  // the status reply that must come out of the stream
};

class StatusInStream : public SerialLinkParseTest,
                       public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StatusInStream, IsFiledWholeAndTheBufferEmpties) {
    const StreamCase& c = GetParam();
    FeedAll(c.chunks);
    EXPECT_EQ(Copied(ReplySlot::Status), c.expected);
    EXPECT_TRUE(Signalled(ReplyEvent::Reply));
    EXPECT_EQ(link.AssembledCount(), 0);
}

const Frame kStatus = Reply(RPL_STATUS, {0x22});

INSTANTIATE_TEST_SUITE_P(
    Streams, StatusInStream,
    ::testing::Values(
        StreamCase{
            "NoiseBefore", {Join({Bytes{0x01, 'V', 'Q', 0x7F, 'Q', 'Q'}, kStatus})}, kStatus},
        StreamCase{"MagicSplit", {Bytes{'Q'}, Bytes(kStatus.begin() + 1, kStatus.end())}, kStatus},
        StreamCase{"LoneQAtChunkEndAfterNoise",
                   {Join({Noise(7), Bytes{'Q'}}), Bytes(kStatus.begin() + 1, kStatus.end())},
                   kStatus},
        StreamCase{"EveryByteAlone",
                   {{kStatus[0]}, {kStatus[1]}, {kStatus[2]}, {kStatus[3]}, {kStatus[4]}},
                   kStatus},
        StreamCase{"EchoOfEnumerateRequest", {Join({BuildEnumerateRequest(), kStatus})}, kStatus},
        StreamCase{"EchoSplitFromReply",
                   {Bytes(BuildGetModuleIdsRequest(0)),
                    Join({BuildGetDeviceInfoRequest(Bytes{4}.data(), 1), kStatus})},
                   kStatus},
        // The Set IP Address reply exists only over Ethernet: here it is noise.
        StreamCase{"SetIpReplyIsNoReply", {Join({Reply(RPL_SET_IP, {0x00}), kStatus})}, kStatus},
        StreamCase{"UnknownTypeSkipped", {Join({Reply(0x11, {0, 0, 0}), kStatus})}, kStatus}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(SerialLinkParseTest, SetIpReplyIsNotFiledOnSerial) {
    Feed(Join({Reply(RPL_SET_IP, {0x00}), kStatus}));
    EXPECT_FALSE(Fresh(ReplySlot::SetIpStatus));
    EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
}

TEST_F(SerialLinkParseTest, ASplitReplyIsFiledOnlyAtItsLastByteAndOnce) {
    const Frame info = DeviceInfoReply(3);
    for (size_t i = 0; i + 1 < info.size(); ++i) {
        Feed({info[i]});
        ASSERT_FALSE(Fresh(ReplySlot::DeviceInfo)) << "after byte " << i;
        ASSERT_FALSE(Signalled(ReplyEvent::Reply)) << "after byte " << i;
    }
    Feed({info.back()});
    EXPECT_EQ(Copied(ReplySlot::DeviceInfo), info);
    EXPECT_TRUE(Signalled(ReplyEvent::Reply));
    EXPECT_EQ(link.AssembledCount(), 0);

    // Nothing of it is left to be filed a second time.
    link.ResetEvent(ReplyEvent::Reply);
    Feed(Noise(3));
    Feed({'Q'});
    EXPECT_FALSE(Fresh(ReplySlot::DeviceInfo));
    EXPECT_FALSE(Signalled(ReplyEvent::Reply));
}

TEST_F(SerialLinkParseTest, AWaitingWorkerGetsAReplyThatArrivesInPieces) {
    const Frame info = DeviceInfoReply(7);
    link.ResetEvent(ReplyEvent::Reply);
    std::thread reader([&] {
        for (size_t at = 0; at < info.size(); at += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const size_t end = std::min(info.size(), at + 10);
            Feed(
                Bytes(info.begin() + static_cast<long>(at), info.begin() + static_cast<long>(end)));
        }
    });
    const uint32_t result = link.WaitReply(ReplySlot::DeviceInfo, 5000);
    const Bytes copied = Copied(ReplySlot::DeviceInfo);
    reader.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(copied, info);
}

TEST_F(SerialLinkParseTest, EnumerateRepliesAreCheckedAndCollectedOnce) {
    const Frame a = EnumerateReply("alpha");
    Frame bad = EnumerateReply("beta");
    bad[31] = static_cast<uint8_t>(bad[31] ^ 0x40);
    const Frame c = EnumerateReply("gamma");
    Feed(Join({a, Noise(2), a, bad}));
    Feed(Bytes(c.begin(), c.begin() + 20));
    Feed(Join({Bytes(c.begin() + 20, c.end()), a}));
    ASSERT_EQ(link.EnumerateCount(), 2);
    EXPECT_EQ(Bytes(link.EnumerateRecord(0), link.EnumerateRecord(0) + 32), a);
    EXPECT_EQ(Bytes(link.EnumerateRecord(1), link.EnumerateRecord(1) + 32), c);
    EXPECT_EQ(link.AssembledCount(), 0);
    EXPECT_FALSE(Signalled(ReplyEvent::Reply));
}

TEST_F(SerialLinkParseTest, ACodeReplyForAnotherPacketLeavesSlotAndEventAlone) {
    link.SetExpectedPacketNumber(0x0105);
    const Frame accepted = Reply(RPL_UPGRADE_CODE, {1, 0x01, 0x05, 0x00});
    Feed(accepted);
    ASSERT_EQ(Copied(ReplySlot::Code), accepted);

    link.SetExpectedPacketNumber(0x0106);
    link.ResetEvent(ReplyEvent::Code);
    const Frame late = Reply(RPL_UPGRADE_CODE, {1, 0x01, 0x05, 0x22});
    Feed(late);
    EXPECT_FALSE(Signalled(ReplyEvent::Code));
    EXPECT_FALSE(Fresh(ReplySlot::Code));
    EXPECT_EQ(Bytes(area.Slot(ReplySlot::Code).bytes.begin(),
                    area.Slot(ReplySlot::Code).bytes.begin() + 8),
              accepted);
    EXPECT_EQ(link.AssembledCount(), 0);

    const Frame next = Reply(RPL_UPGRADE_CODE, {1, 0x01, 0x06, 0x00});
    Feed(next);
    EXPECT_TRUE(Signalled(ReplyEvent::Code));
    EXPECT_EQ(Copied(ReplySlot::Code), next);
}

// A module-ID reply of count addresses of L bytes with the given last flag.
Frame ModuleIdsReply(int count, int addressLength) {
    Bytes body = {0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
    for (int i = 0; i < count * addressLength; ++i) {
        body.push_back(static_cast<uint8_t>(1 + i % 200));
    }
    body.push_back(1);
    return Reply(RPL_MODULE_IDS, body);
}

struct OversizedCase {
    const char* name;
    Bytes head;        // the start of a frame that announces more than the buffer holds
    size_t tailNoise;  // more of its body (no magic in it)
};

class OversizedFrame : public SerialLinkParseTest,
                       public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedFrame, IsDroppedAndTheFrameBehindItIsFiled) {
    const OversizedCase& c = GetParam();
    link.SetAddressLength(2);
    Feed(c.head);
    Feed(Join({Noise(c.tailNoise), kStatus}));
    EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
    EXPECT_FALSE(Fresh(ReplySlot::ModuleIds));
    EXPECT_EQ(link.AssembledCount(), 0);
}

TEST_P(OversizedFrame, IsDroppedWhenTheFrameBehindItComesInTheSameChunk) {
    const OversizedCase& c = GetParam();
    link.SetAddressLength(2);
    Feed(Join({c.head, Noise(c.tailNoise), kStatus}));
    EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
    EXPECT_FALSE(Fresh(ReplySlot::ModuleIds));
    EXPECT_EQ(link.AssembledCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Announced, OversizedFrame,
    ::testing::Values(
        // 1021 addresses of 2 bytes: 2050 bytes.
        OversizedCase{"ModuleIdsJustOver", {'Q', 'V', 0x02, 0, 0x03, 0xFD}, 0},
        OversizedCase{"ModuleIdsMaxCount", {'Q', 'V', 0x02, 0, 0xFF, 0xFF}, 1500},
        OversizedCase{"ModuleIdsFillingTheBuffer", {'Q', 'V', 0x02, 0, 0x7F, 0xFF}, 2100}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(SerialLinkParseTest, AModuleIdReplyOfExactlyTheBufferIsFiled) {
    link.SetAddressLength(2);
    const Frame ids = ModuleIdsReply(1020, 2);  // 2048 bytes
    ASSERT_EQ(ids.size(), 2048u);
    Feed(Bytes(ids.begin(), ids.begin() + 1000));
    EXPECT_FALSE(Fresh(ReplySlot::ModuleIds));
    Feed(Join({Bytes(ids.begin() + 1000, ids.end()), kStatus}));
    EXPECT_EQ(Copied(ReplySlot::ModuleIds), ids);
    EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
}

// Line noise that looks like the start of a reply (the magic and a reply type) and never
// completes must not swallow the real replies behind it: once the line falls silent, the reply
// behind the false start is filed, and nothing of the false start is left.
struct FalseStartCase {
    const char* name;
    Bytes falseStart;
    ReplySlot slot;  // where the real reply goes
    Frame real;
};

void PrintTo(const FalseStartCase& c, std::ostream* os) {
    *os << c.name;
}

class FalseStart : public SerialLinkParseTest,
                   public ::testing::WithParamInterface<FalseStartCase> {};

TEST_P(FalseStart, TheRealReplyBehindItIsFiledWhenTheLineFallsSilent) {
    const FalseStartCase& c = GetParam();
    for (bool oneChunk : {false, true}) {
        SCOPED_TRACE(oneChunk ? "one chunk" : "two chunks");
        ReplyArea fresh;
        link.SetReplyArea(&fresh);
        if (oneChunk) {
            Feed(Join({c.falseStart, c.real}));
        } else {
            Feed(c.falseStart);
            Feed(c.real);
        }
        link.OnIdle();
        uint8_t out[64] = {};
        const int copied = link.CopySlot(c.slot, out, sizeof out);
        EXPECT_EQ(Bytes(out, out + copied), c.real);
        EXPECT_EQ(link.AssembledCount(), 0);
        link.SetReplyArea(&area);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Noise, FalseStart,
    ::testing::Values(
        // A warning announcing 200 text bytes, a module-ID list of 100 addresses, a notify text
        // of 50 bytes, and a device information of fixed length: each waits for far more than
        // the status or connect reply behind it.
        FalseStartCase{
            "WarningText", {'Q', 'V', 0x30, 0x01, 0x05, 200}, ReplySlot::Status, kStatus},
        FalseStartCase{
            "ModuleIdCount", {'Q', 'V', 0x02, 0x00, 0x00, 100}, ReplySlot::Status, kStatus},
        FalseStartCase{"NotifyText",
                       {'Q', 'V', 0x31, 0x01, 0x00, 50, 'x'},
                       ReplySlot::Connect,
                       Reply(RPL_CONNECT, {0x01, 0x00})},
        FalseStartCase{"DeviceInfo",
                       {'Q', 'V', 0x10, 0x07},
                       ReplySlot::Code,
                       Reply(RPL_UPGRADE_CODE, {0x01, 0x00, 0x00, 0x00})},
        // A short false start that completes with the real reply's magic inside it: filed as a
        // bad frame, and the search goes on at that magic.
        FalseStartCase{"StatusEatingTheMagic",
                       {'Q', 'V', 0x00},
                       ReplySlot::Connect,
                       Reply(RPL_CONNECT, {0x01, 0x00})}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A false start that is complete by the time it is looked at, with a whole real reply inside it:
// what is filed must not depend on how the line cut the bytes into reads. Read one byte at a
// time, the real reply is complete first and the false start is dropped; in one read the false
// start is complete at once, and is still dropped for the reply inside it.
TEST_F(SerialLinkParseTest, AFalseStartAroundAWholeReplyIsDroppedHoweverTheReadsAreCut) {
    const Frame real = Reply(RPL_UPGRADE_CODE, {0x01, 0x00, 0x00, 0x00});
    const Bytes falseStart = {'Q', 'V', RPL_DEVICE_INFO, 0x07};
    // Enough noise behind the real reply to complete the false device-information frame.
    const Bytes stream = Join({falseStart, real, Noise(200)});
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "one byte a read" : "one read");
        ReplyArea fresh;
        link.SetReplyArea(&fresh);
        if (byteByByte) {
            for (uint8_t byte : stream) {
                Feed(Bytes{byte});
            }
        } else {
            Feed(stream);
        }
        uint8_t out[64] = {};
        const int copied = link.CopySlot(ReplySlot::Code, out, sizeof out);
        EXPECT_EQ(Bytes(out, out + copied), real);
        {
            std::lock_guard<std::mutex> guard(fresh.lock);
            EXPECT_FALSE(fresh.Slot(ReplySlot::DeviceInfo).fresh);
        }
        link.SetReplyArea(&area);
    }
}

// Replies whose payload holds bytes that are themselves a whole reply with a right checksum at
// L = 1: "QV 900" is a connect reply (51 56 20 39 30 30), "QV", 0, 0, 0xA7 a status reply. The
// frame at the head checks, so it is filed whole, however the line cut it.
struct HiddenFrameCase {
    const char* name;
    Frame reply;
    ReplySlot slot;  // ignored for an Enumerate reply
};

void PrintTo(const HiddenFrameCase& c, std::ostream* os) {
    *os << c.name;
}

const Bytes kQv900 = {'Q', 'V', ' ', '9', '0', '0'};
const Bytes kStatusBytes = {'Q', 'V', 0x00, 0x00, 0xA7};

Frame DeviceInfoNamed(const Bytes& model) {
    Bytes info = Join({Bytes{1}, Bytes(8, 'm'), model});
    info.resize(46, 0x00);
    return Reply(RPL_DEVICE_INFO, info);
}

class HiddenFrame : public SerialLinkParseTest,
                    public ::testing::WithParamInterface<HiddenFrameCase> {
protected:
    // Every cut of the reply into two reads, and one byte a read.
    std::vector<Chunks> Cuts(const Frame& reply) {
        std::vector<Chunks> cuts;
        for (size_t at = 0; at < reply.size(); ++at) {
            cuts.push_back({Bytes(reply.begin(), reply.begin() + static_cast<long>(at)),
                            Bytes(reply.begin() + static_cast<long>(at), reply.end())});
        }
        Chunks bytewise;
        for (uint8_t byte : reply) {
            bytewise.push_back({byte});
        }
        cuts.push_back(bytewise);
        return cuts;
    }
};

TEST_P(HiddenFrame, TheReplyIsFiledWholeAndNothingElse) {
    const HiddenFrameCase& c = GetParam();
    ASSERT_TRUE(FrameChecksumOk(c.reply.data(), static_cast<int>(c.reply.size())));
    for (const Chunks& cut : Cuts(c.reply)) {
        SCOPED_TRACE("first read " + std::to_string(cut[0].size()) + " of " +
                     std::to_string(cut.size()));
        ReplyArea fresh;
        link.SetReplyArea(&fresh);
        FeedAll(cut);
        EXPECT_EQ(link.AssembledCount(), 0);
        {
            std::lock_guard<std::mutex> guard(fresh.lock);
            for (int s = 0; s < kReplySlotCount; ++s) {
                const bool filed = c.reply[2] != RPL_ENUMERATE && s == static_cast<int>(c.slot);
                EXPECT_EQ(fresh.Slot(static_cast<ReplySlot>(s)).fresh, filed) << "slot " << s;
            }
        }
        if (c.reply[2] == RPL_ENUMERATE) {
            ASSERT_EQ(link.EnumerateCount(), 1);
            EXPECT_EQ(Bytes(link.EnumerateRecord(0), link.EnumerateRecord(0) + 32), c.reply);
        } else {
            EXPECT_EQ(Copied(c.slot), c.reply);
        }
        link.SetReplyArea(&area);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, HiddenFrame,
    ::testing::Values(
        HiddenFrameCase{"ModelName", DeviceInfoNamed(kQv900), ReplySlot::DeviceInfo},
        HiddenFrameCase{"DeviceName", EnumerateReply("QV 900"), ReplySlot::Status},
        HiddenFrameCase{"ModuleIds", Reply(RPL_MODULE_IDS, Join({{0, 0, 5}, kStatusBytes, {1}})),
                        ReplySlot::ModuleIds},
        HiddenFrameCase{"NotifyText",
                        Reply(RPL_NOTIFY, Join({{1, 0, 11}, kQv900, kStatusBytes, {1}})),
                        ReplySlot::Notify},
        HiddenFrameCase{"WarningText", Reply(RPL_WARNING, Join({{1, 0, 6}, kQv900})),
                        ReplySlot::Warning},
        HiddenFrameCase{"DelayText", Reply(RPL_DELAY_NOTIFY, Join({{1, 5, 5}, kStatusBytes})),
                        ReplySlot::DelayNotify}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Silence behind a frame that is still arriving resynchronises only what is unfinished: whole
// replies before it stay filed, and a reply complete at the head is never looked into.
TEST_F(SerialLinkParseTest, SilenceLeavesWholeRepliesAlone) {
    const Frame info = DeviceInfoNamed(kQv900);
    Feed(Join({info, Bytes(info.begin(), info.begin() + 10)}));
    EXPECT_EQ(Copied(ReplySlot::DeviceInfo), info);
    EXPECT_EQ(link.AssembledCount(), 10);
    link.OnIdle();
    EXPECT_EQ(link.AssembledCount(), 0);
    EXPECT_FALSE(Fresh(ReplySlot::Connect));
    Feed(info);
    EXPECT_EQ(Copied(ReplySlot::DeviceInfo), info);
    EXPECT_FALSE(Fresh(ReplySlot::Connect));
}

TEST_F(SerialLinkParseTest, ALargeChunkLosesNoneOfItsFrames) {
    // Part of a record waits in the buffer when a chunk larger than the buffer arrives.
    const Frame first = EnumerateReply("first");
    Feed(Bytes(first.begin(), first.begin() + 17));
    Bytes chunk(first.begin() + 17, first.end());
    int records = 1;
    while (chunk.size() + 32 + kStatus.size() <= 3000) {
        const Frame record = EnumerateReply("device " + std::to_string(records));
        chunk.insert(chunk.end(), record.begin(), record.end());
        ++records;
    }
    chunk.insert(chunk.end(), kStatus.begin(), kStatus.end());
    chunk.resize(3000, 0x00);
    ASSERT_GT(records, 90);
    Feed(chunk);
    ASSERT_EQ(link.EnumerateCount(), records);
    for (int i = 1; i < records; ++i) {
        EXPECT_EQ(Bytes(link.EnumerateRecord(i), link.EnumerateRecord(i) + 32),
                  EnumerateReply("device " + std::to_string(i)));
    }
    EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
}

TEST_F(SerialLinkParseTest, ALargeChunkOfSmallRepliesFilesEachInTurn) {
    link.ResetEvent(ReplyEvent::Code);
    Bytes chunk;
    int packets = 0;
    while (chunk.size() < 3000) {
        const uint8_t high = static_cast<uint8_t>(packets >> 8);
        const uint8_t low = static_cast<uint8_t>(packets & 0xFF);
        const Frame code = Reply(RPL_UPGRADE_CODE, {1, high, low, 0x00});
        chunk.insert(chunk.end(), code.begin(), code.end());
        ++packets;
    }
    // Only the last packet of the chunk is the one expected.
    link.SetExpectedPacketNumber(packets - 1);
    Feed(chunk);
    const Bytes last(chunk.end() - 8, chunk.end());
    EXPECT_EQ(Copied(ReplySlot::Code), last);
    EXPECT_EQ(link.AssembledCount(), 0);
}

struct TypeCase {
    const char* name;
    Frame frame;
    ReplySlot slot;
    ReplyEvent event;
};

class EveryReplyType : public SerialLinkParseTest,
                       public ::testing::WithParamInterface<TypeCase> {};

// With L = 2, each reply is measured by its type's rule, filed in its slot and signals only its
// own event; the status reply behind it proves that the length was right.
TEST_P(EveryReplyType, IsFiledInItsSlotWithItsEvent) {
    const TypeCase& c = GetParam();
    link.SetAddressLength(2);
    link.SetExpectedPacketNumber(0x0203);
    Feed(c.frame);
    EXPECT_EQ(link.AssembledCount(), 0);
    EXPECT_EQ(Copied(c.slot), c.frame);
    for (int e = 0; e < kReplyEventCount; ++e) {
        EXPECT_EQ(Signalled(static_cast<ReplyEvent>(e)), e == static_cast<int>(c.event))
            << "event " << e;
    }
    for (int s = 0; s < kReplySlotCount; ++s) {
        EXPECT_EQ(Fresh(static_cast<ReplySlot>(s)), s == static_cast<int>(c.slot)) << "slot " << s;
    }
    if (c.slot != ReplySlot::Status) {
        Feed(kStatus);
        EXPECT_EQ(Copied(ReplySlot::Status), kStatus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, EveryReplyType,
    ::testing::Values(
        TypeCase{"Status", Reply(RPL_STATUS, {0x00}), ReplySlot::Status, ReplyEvent::Reply},
        TypeCase{"ModuleIds", Reply(RPL_MODULE_IDS, {0, 0, 2, 1, 1, 1, 2, 1}), ReplySlot::ModuleIds,
                 ReplyEvent::Reply},
        TypeCase{"DeviceInfo", Reply(RPL_DEVICE_INFO, Join({Bytes{1, 2}, Bytes(45, 'i')})),
                 ReplySlot::DeviceInfo, ReplyEvent::Reply},
        TypeCase{"Connect", Reply(RPL_CONNECT, {1, 2, 0}), ReplySlot::Connect, ReplyEvent::Connect},
        TypeCase{"Confirm", Reply(RPL_CONFIRM, {1, 2, 0}), ReplySlot::Confirm, ReplyEvent::Confirm},
        TypeCase{"Header", Reply(RPL_UPGRADE_HEADER, {1, 2, 0}), ReplySlot::Header,
                 ReplyEvent::Header},
        TypeCase{"Code", Reply(RPL_UPGRADE_CODE, {1, 2, 0x02, 0x03, 0}), ReplySlot::Code,
                 ReplyEvent::Code},
        TypeCase{"Disconnect", Reply(RPL_DISCONNECT, {1, 2, 0}), ReplySlot::Disconnect,
                 ReplyEvent::Disconnect},
        TypeCase{"AllDone", Reply(RPL_ALL_DONE, {1, 2, 0}), ReplySlot::AllDone, ReplyEvent::Reply},
        TypeCase{"Warning", Reply(RPL_WARNING, {1, 2, 1, 4, 'b', 'u', 's', 'y'}),
                 ReplySlot::Warning, ReplyEvent::Reply},
        TypeCase{"Notify", Reply(RPL_NOTIFY, {1, 2, 0, 3, 'Q', 'V', '!', 1}), ReplySlot::Notify,
                 ReplyEvent::Notify},
        TypeCase{"DelayNotify", Reply(RPL_DELAY_NOTIFY, {1, 2, 30, 2, 'o', 'k'}),
                 ReplySlot::DelayNotify, ReplyEvent::Notify},
        TypeCase{"EmptyWarning", Reply(RPL_WARNING, {1, 2, 0, 0}), ReplySlot::Warning,
                 ReplyEvent::Reply}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(SerialLinkParseTest, ALongerAddressLengthSizesTheReplies) {
    link.SetAddressLength(9);  // kept at 6
    const Frame connect = Reply(RPL_CONNECT, {1, 2, 3, 4, 5, 6, 0x00});
    Feed(Bytes(connect.begin(), connect.end() - 1));
    EXPECT_FALSE(Fresh(ReplySlot::Connect));
    Feed({connect.back()});
    EXPECT_EQ(Copied(ReplySlot::Connect), connect);
}

TEST_F(SerialLinkParseTest, OpenStartsWithAnEmptyBuffer) {
    const Frame info = DeviceInfoReply(2);
    Feed(Bytes(info.begin(), info.begin() + 30));
    ASSERT_EQ(link.AssembledCount(), 30);
    // No port has a negative index: the open fails, but the stale half frame is gone.
    EXPECT_FALSE(test::OpenPortAt(link, -1, 9600, PARITY_NONE, STOPBITS_ONE, 8));
    EXPECT_EQ(link.AssembledCount(), 0);
    Feed(Bytes(info.begin() + 30, info.end()));
    EXPECT_FALSE(Fresh(ReplySlot::DeviceInfo));
}

TEST(SerialLinkWithoutArea, ParsesAndDropsFramesWithoutFiling) {
    CSerialLink link;
    link.SetAddressLength(1);
    const Frame status = Reply(RPL_STATUS, {0x00});
    const Frame record = EnumerateReply("nobody");
    const Bytes stream = Join({status, record, status});
    link.OnReceive(stream.data(), static_cast<int>(stream.size()));
    EXPECT_EQ(link.AssembledCount(), 0);
    EXPECT_EQ(link.EnumerateCount(), 0);
}

}  // namespace
}  // namespace quorvane::test
