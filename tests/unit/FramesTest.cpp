/*
 * Checks the protocol at byte level: the checksum, the layout of built requests, the length worked
 * out from the first bytes of a reply, and the lookup of status codes. Requests are compared with
 * bytes written out by hand, and their checksums with SumOf, which adds the bytes without using
 * Checksum, so that an error there cannot confirm itself. Two tables of cases drive the request
 * layouts and the reply lengths through parameterized tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"
#include "protocol/Requests.h"
#include "protocol/StatusCodeTable.h"

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The frame's own checksum must be left out of count, so callers pass the frame size less one, or
// the checksum's offset.
uint8_t SumOf(const Bytes& bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint8_t>(sum % 256);
}

// The frame without its checksum, after checking that the checksum is the sum of the rest.
Bytes BodyOf(const Frame& frame) {
    // An EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_GE(frame.size(), 2u);
    EXPECT_EQ(frame.back(), SumOf(frame, frame.size() - 1));
    return Bytes(frame.begin(), frame.end() - 1);
}

// The count is signed, and a negative one is treated like 0 and reads nothing.
TEST(Checksum, SumsModulo256AndIsZeroForNoBytes) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(Checksum(bytes, 3), 0x01);  // 0x201 wraps to 0x01
    EXPECT_EQ(Checksum(bytes, 1), 0xFF);
    EXPECT_EQ(Checksum(bytes, 0), 0);
    EXPECT_EQ(Checksum(bytes, -4), 0);
}

// Adding 1 to one byte shifts either the sum or the stored checksum by 1 modulo 256, so the two
// can no longer agree. The 0xFF at offset 2 wraps to 0, which covers the overflow as well. Frames
// of 1 or 0 bytes are refused whatever they hold.
TEST(Checksum, FrameChecksumOkRejectsAnyAlteredByte) {
    const Frame good = BuildEnumerateRequest();
    ASSERT_TRUE(FrameChecksumOk(good.data(), static_cast<int>(good.size())));
    for (size_t i = 0; i < good.size(); ++i) {
        Frame bad = good;
        bad[i] = static_cast<uint8_t>(bad[i] + 1);
        EXPECT_FALSE(FrameChecksumOk(bad.data(), static_cast<int>(bad.size()))) << "byte " << i;
    }
    EXPECT_FALSE(FrameChecksumOk(good.data(), 1));
    EXPECT_FALSE(FrameChecksumOk(good.data(), 0));
}

// The first five bytes add up to 569, and 569 - 512 = 57 = 0x39, the last byte.
TEST(Requests, EnumerateIsExactlyTheSixKnownBytes) {
    EXPECT_EQ(BuildEnumerateRequest(), (Bytes{0x51, 0x56, 0xFF, 0x45, 0x4E, 0x39}));
}

// The name field is 24 bytes wide, offsets 3 to 26, and the checksum follows at 27, which gives 28
// bytes for a name of any length.
TEST(Requests, ChooseMasterPadsAShortNameWithNulToOffset26) {
    const Frame frame = BuildChooseMasterRequest("Rig");
    ASSERT_EQ(frame.size(), 28u);
    Bytes expected = {0x51, 0x56, 0x80, 'R', 'i', 'g'};
    expected.resize(27, 0);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 27), expected);
    EXPECT_EQ(frame[27], SumOf(frame, 27));
}

// Of the 26 letters the first 24 fit, up to X. No NUL follows them, so a reader of the field must
// stop at its width.
TEST(Requests, ChooseMasterCutsAFullWidthNameWithoutTerminator) {
    const Frame frame = BuildChooseMasterRequest("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_EQ(frame.size(), 28u);
    EXPECT_EQ(std::string(frame.begin() + 3, frame.begin() + 27), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(frame[27], SumOf(frame, 27));
}

// The body is written out by hand, while the frame comes from the builder under test.
struct BuilderCase {
    const char* name;
    Frame frame;
    Bytes body;  // everything before the checksum
};

class RequestLayout : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(RequestLayout, BodyAndChecksumAreAsLaidOut) {
    const BuilderCase& c = GetParam();
    EXPECT_EQ(c.frame.size(), c.body.size() + 1);
    EXPECT_EQ(BodyOf(c.frame), c.body);
}

// The builders take an address length with this pointer and copy that many bytes: length 1 uses
// only the 7, length 2 the 7 and 8.
const uint8_t kAddr3[] = {7, 8, 9};
const uint8_t kIp[] = {192, 168, 1, 20};

// Three leading bytes, four of the IP address and a 24-byte text field make 31; "dev" is followed
// by 21 zeros.
Bytes SetIpBody() {
    Bytes body = {0x51, 0x56, 0x81, 192, 168, 1, 20, 'd', 'e', 'v'};
    body.resize(31, 0);
    return body;
}

// The two closing letters come after the address, so their offset moves with its length: 6 for
// three bytes, 4 for one. The warning request takes only a length and fills that many address
// bytes with 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Builders, RequestLayout,
    ::testing::Values(
        BuilderCase{"SetIp", BuildSetIpRequest(kIp, "dev"), SetIpBody()},
        BuilderCase{"ModuleIds", BuildGetModuleIdsRequest(2), {0x51, 0x56, 0x82, 2, 'M', 'I'}},
        BuilderCase{"DeviceInfo",
                    BuildGetDeviceInfoRequest(kAddr3, 3),
                    {0x51, 0x56, 0x90, 7, 8, 9, 'D', 'I'}},
        BuilderCase{
            "DeviceInfoL1", BuildGetDeviceInfoRequest(kAddr3, 1), {0x51, 0x56, 0x90, 7, 'D', 'I'}},
        BuilderCase{"Warning", BuildGetWarningRequest(2), {0x51, 0x56, 0xB0, 0xFF, 0xFF, 'W', 'M'}},
        BuilderCase{"Notify",
                    BuildGetNotifyRequest(kAddr3, 3, 4),
                    {0x51, 0x56, 0xB1, 7, 8, 9, 4, 'N', 'M'}},
        BuilderCase{"DelayNotify",
                    BuildGetDelayNotifyRequest(kAddr3, 2),
                    {0x51, 0x56, 0xB2, 7, 8, 'D', 'M'}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A length of 0 means that the test leaves the reported length unchecked.
struct MeasureCase {
    const char* name;
    Bytes bytes;
    int addressLength;
    bool acceptSetIp;
    LengthStatus status;
    int length;  // checked when status is Complete, or NeedMore with a known length
};

class ReplyMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(ReplyMeasure, FollowsTheLengthRules) {
    const MeasureCase& c = GetParam();
    const ReplyLength r = MeasureReply(c.bytes.data(), static_cast<int>(c.bytes.size()),
                                       c.addressLength, c.acceptSetIp);
    EXPECT_EQ(r.status, c.status);
    if (c.length != 0) {
        EXPECT_EQ(r.length, c.length);
    }
}

// A frame of the given type and total length, filled with zeros after the header bytes given.
Bytes Sized(Bytes head, size_t total) {
    // The last byte stays 0 and is mostly not a right checksum: the status frame would need 0xA7.
    // Complete therefore speaks of the length alone.
    head.resize(total, 0);
    return head;
}

// The module-ids length is count * L + 8, where L is the address length: 3 * 2 + 8 = 14, and 256 +
// 8 = 264 for the count bytes 01 00. Without the count, or without n, the length cannot be known
// yet. With length -7 read as 1, n lies at offset 5 and is 4, so the frame has 4 + 1 + 6 = 11
// bytes. Requests begin with the same "QV", so only the type byte tells an echoed request from a
// reply.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReplyMeasure,
    ::testing::Values(
        MeasureCase{"Status", Sized({'Q', 'V', 0x00}, 5), 1, false, LengthStatus::Complete, 5},
        MeasureCase{"StatusShort", Sized({'Q', 'V', 0x00}, 4), 1, false, LengthStatus::NeedMore, 5},
        MeasureCase{"SetIpOnSerial", Sized({'Q', 'V', 0x01}, 5), 1, false, LengthStatus::NotAReply,
                    0},
        MeasureCase{"SetIpOnEthernet", Sized({'Q', 'V', 0x01}, 5), 1, true, LengthStatus::Complete,
                    5},
        // 3 addresses of 2 bytes: 14 bytes.
        MeasureCase{"ModuleIds3x2", Sized({'Q', 'V', 0x02, 0, 0x00, 0x03}, 14), 2, false,
                    LengthStatus::Complete, 14},
        // No address: only the last flag between the count and the checksum.
        MeasureCase{"ModuleIdsNone",
                    {'Q', 'V', 0x02, 0, 0x00, 0x00, 0x01, 0x00},
                    2,
                    false,
                    LengthStatus::Complete,
                    8},
        MeasureCase{"ModuleIdsCountBigEndian", Sized({'Q', 'V', 0x02, 0, 0x01, 0x00}, 6), 1, false,
                    LengthStatus::NeedMore, 264},
        MeasureCase{"ModuleIdsBeforeCount", Sized({'Q', 'V', 0x02, 0, 0x00}, 5), 1, false,
                    LengthStatus::NeedMore, 0},
        MeasureCase{"DeviceInfoL3", Sized({'Q', 'V', 0x10}, 52), 3, false, LengthStatus::Complete,
                    52},
        MeasureCase{"ConnectL6", Sized({'Q', 'V', 0x20}, 11), 6, false, LengthStatus::Complete, 11},
        MeasureCase{"AllDoneL2", Sized({'Q', 'V', 0x25}, 7), 2, false, LengthStatus::Complete, 7},
        // L = 1: 8 bytes.
        MeasureCase{"CodeL1", Sized({'Q', 'V', 0x23}, 8), 1, false, LengthStatus::Complete, 8},
        // n at offset L+4 (here 6): n+L+6.
        MeasureCase{"WarningL2", Sized({'Q', 'V', 0x30, 1, 2, 0, 10}, 18), 2, false,
                    LengthStatus::Complete, 18},
        MeasureCase{"DelayNotifyL2", Sized({'Q', 'V', 0x32, 1, 2, 5, 3}, 11), 2, false,
                    LengthStatus::Complete, 11},
        // The notify reply has a last flag: n+L+7.
        MeasureCase{"NotifyL2", Sized({'Q', 'V', 0x31, 1, 2, 0, 3}, 12), 2, false,
                    LengthStatus::Complete, 12},
        MeasureCase{"NotifyBeforeN", Sized({'Q', 'V', 0x31, 1, 2, 0}, 6), 2, false,
                    LengthStatus::NeedMore, 0},
        MeasureCase{"Enumerate", Sized({'Q', 'V', 0x7F}, 32), 6, false, LengthStatus::Complete, 32},
        MeasureCase{"RequestEcho", Sized({'Q', 'V', 0xFF}, 6), 1, false, LengthStatus::NotAReply,
                    0},
        MeasureCase{"UnknownType", Sized({'Q', 'V', 0x11}, 40), 1, false, LengthStatus::NotAReply,
                    0},
        MeasureCase{"TwoBytes", {'Q', 'V'}, 1, false, LengthStatus::NeedMore, 0},
        // An impossible address length is read as 1, and never reads before the frame.
        MeasureCase{"NegativeLengthText", Sized({'Q', 'V', 0x30, 1, 0, 4}, 11), -7, false,
                    LengthStatus::Complete, 11},
        MeasureCase{"TooLongLengthInfo", Sized({'Q', 'V', 0x10}, 50), 9, false,
                    LengthStatus::Complete, 50}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The second loop samples codes without a message, among them the direct neighbours 0x0F and 0x11
// of 0x10, and 0x23 and 0x44 just past two of the runs. A lookup by range instead of by exact code
// would fail there.
TEST(StatusCodes, EveryCodeWithAMessageAndNoOther) {
    struct Row {
        uint8_t status;
        StatusClass cls;
        int message;
    };
    const Row rows[] = {
        {0x10, StatusClass::Warning, 4614},        {0x20, StatusClass::Recoverable, 4615},
        {0x21, StatusClass::Recoverable, 4608},    {0x22, StatusClass::Recoverable, 4609},
        {0x40, StatusClass::NonRecoverable, 4616}, {0x41, StatusClass::NonRecoverable, 4610},
        {0x42, StatusClass::NonRecoverable, 4611}, {0x43, StatusClass::NonRecoverable, 4612},
    };
    for (const Row& row : rows) {
        const StatusCodeRow* found = LookupStatusCode(row.status);
        // Must be an ASSERT, since the pointer is used next. The status is cast to int because a
        // uint8_t would print as a character.
        ASSERT_NE(found, nullptr) << int(row.status);
        EXPECT_EQ(found->statusClass, row.cls) << int(row.status);
        EXPECT_EQ(found->messageId, row.message) << int(row.status);
    }
    for (int status : {0x00, 0x01, 0x02, 0x0E, 0x0F, 0x11, 0x23, 0x44, 0xFF}) {
        EXPECT_EQ(LookupStatusCode(static_cast<uint8_t>(status)), nullptr) << status;
    }
}

}  // namespace
}  // namespace quorvane::test
