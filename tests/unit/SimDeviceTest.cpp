/*
 * Drives a simulated device through its frame interface: a test parses a description, hands
 * request frames to Handle and checks the replies byte by byte. Ask collects the replies, AskOne
 * also checks that there is one well-formed frame, and StatusOf picks out just the status byte. A
 * device keeps state between requests, as scripted rules are used up, frames are recorded and code
 * blocks are gathered into an image per module. The order of requests within a test therefore
 * decides what it expects.
 */
#include "sim/SimDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"
#include "support/ParsedSimConfig.h"

namespace quorvane {
namespace {

std::unique_ptr<SimDevice> MakeDevice(const std::string& text) {
    return std::make_unique<SimDevice>(test::ParsedSimConfig(text));
}

std::vector<SimReply> Ask(SimDevice& device, const Frame& request) {
    std::vector<SimReply> replies;
    device.Handle(request.data(), static_cast<int>(request.size()), &replies);
    return replies;
}

// The single reply to a request, checked to be a well-formed frame of the given type.
Frame AskOne(SimDevice& device, const Frame& request, uint8_t type) {
    std::vector<SimReply> replies = Ask(device, request);
    EXPECT_EQ(replies.size(), 1u);
    // The count above is only an EXPECT because the ASSERT macros need a function that returns
    // void. This explicit return keeps replies[0] from being read in an empty list.
    if (replies.size() != 1) {
        return {};
    }
    const Frame& reply = replies[0].frame;
    // Four bytes are the least for a frame here: 'Q', 'V', the type and the checksum.
    EXPECT_GE(reply.size(), 4u);
    if (reply.size() < 4) {
        return {};
    }
    EXPECT_EQ(reply[0], 'Q');
    EXPECT_EQ(reply[1], 'V');
    EXPECT_EQ(reply[2], type);
    EXPECT_TRUE(FrameChecksumOk(reply.data(), static_cast<int>(reply.size())));
    return reply;
}

Frame AddressRequest(uint8_t type, const uint8_t* address, int L, const char* code) {
    return FrameBuilder(type).Add(address, L).AddCode(code).Finish();
}

Frame HeaderRequest(const uint8_t* address, int L, const Frame& file) {
    return FrameBuilder(REQ_UPGRADE_HEADER).Add(address, L).Add(file.data(), 64).Finish();
}

// Cuts one block out of the file and sends its number high byte first. The block size is byte 33
// times 16, so with file[33] = 1 packet 2 starts at 64 + 2 * 16 = 96. The caller must pass a file
// that reaches to the end of that block, here byte 111.
Frame CodeRequest(const uint8_t* address, int L, int packet, const Frame& file) {
    const int block = file[33] * 16;
    return FrameBuilder(REQ_UPGRADE_CODE)
        .Add(address, L)
        .Add(static_cast<uint8_t>(packet >> 8))
        .Add(static_cast<uint8_t>(packet))
        .Add(file.data() + 64 + packet * block, block)
        .Finish();
}

// An upgrade file: header with block size 16, three whole blocks, a remainder, checksum.
Frame MakeFile() {
    Frame file(64 + 3 * 16 + 5 + 2);
    for (size_t i = 0; i < file.size(); ++i) {
        // Steps of 7 modulo 256 do not repeat within these 119 bytes, so the three blocks differ
        // and a swapped or shifted one shows up in a comparison. The final two bytes hold this
        // pattern too, not a computed sum.
        file[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    file[0] = 'K';
    file[1] = 'V';
    file[2] = 'O';
    file[3] = 'R';
    file[33] = 1;
    return file;
}

// Five modules at two ids per packet take three packets to list, the last one half full. The text
// ends with a line break, which lets tests append [script ...] sections to it.
const char* const kRack =
    "[device]\nname=Rack A\nkind=2\naddress_length=2\nprotocol=0x29\nnet_flags=2\n"
    "ids_per_packet=2\n"
    "[module]\nmid=3-7\nmodel=0123456789ABCDEF\nhardware=IOB\nversion=V12R003\n"
    "upgrade_version=U01R000\ncpu=M68K\n"
    "[module]\nmid=3-8\n[module]\nmid=4-1\n[module]\nmid=4-2\n[module]\nmid=9-9\n";
const uint8_t kFirst[2] = {3, 7};
const uint8_t kIp[4] = {192, 168, 1, 20};

TEST(SimDeviceTest, EnumerateReplyCarriesTheDescription) {
    auto device = MakeDevice(kRack);
    Frame reply = AskOne(*device, BuildEnumerateRequest(), RPL_ENUMERATE);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(std::string(reply.begin() + 3, reply.begin() + 9), "Rack A");
    for (int i = 9; i < 27; ++i) {
        EXPECT_EQ(reply[i], 0) << i;
    }
    EXPECT_EQ(reply[27], 2);
    EXPECT_EQ(reply[28], 2);
    EXPECT_EQ(reply[29], 0x29);
    EXPECT_EQ(reply[30], 2);

    // A name of the full width has no terminator.
    auto full = MakeDevice("[device]\nname=ABCDEFGHIJKLMNOPQRSTUVWX\n");
    reply = AskOne(*full, BuildEnumerateRequest(), RPL_ENUMERATE);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(std::string(reply.begin() + 3, reply.begin() + 27), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // The default kind right behind the name shows that a full name does not run over its 24
    // bytes.
    EXPECT_EQ(reply[27], 0);
}

TEST(SimDeviceTest, ModuleIdsComeInNumberedPackets) {
    auto device = MakeDevice(kRack);
    struct Packet {
        uint8_t sequence;
        std::vector<uint8_t> addresses;
        uint8_t last;
    };
    const Packet packets[] = {
        {0, {3, 7, 3, 8}, 0},
        {1, {4, 1, 4, 2}, 0},
        {2, {9, 9}, 1},
        {3, {}, 1},  // asked past the end: an empty final packet
    };
    for (const Packet& p : packets) {
        Frame reply = AskOne(*device, BuildGetModuleIdsRequest(p.sequence), RPL_MODULE_IDS);
        const size_t count = p.addresses.size() / 2;
        // Three bytes of frame start, three ahead of the addresses, the last flag and the checksum
        // make 8. Two modules of two bytes each bring packet 0 to 12.
        ASSERT_EQ(reply.size(), count * 2 + 8) << int(p.sequence);
        EXPECT_EQ(reply[3], p.sequence);
        EXPECT_EQ(reply[4], 0);
        EXPECT_EQ(reply[5], count);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 6, reply.end() - 2), p.addresses);
        EXPECT_EQ(reply[reply.size() - 2], p.last);
    }

    // Without a packet size every address goes in one final packet.
    auto single = MakeDevice("[device]\nkind=3\n[module]\nmid=5\n[module]\nmid=6\n");
    Frame reply = AskOne(*single, BuildGetModuleIdsRequest(0), RPL_MODULE_IDS);
    EXPECT_EQ(reply,
              FrameBuilder(RPL_MODULE_IDS).Add(0).Add(0).Add(2).Add(5).Add(6).Add(1).Finish());
}

TEST(SimDeviceTest, DeviceInfoFollowsTheFixedLayout) {
    auto device = MakeDevice(kRack);
    Frame reply = AskOne(*device, BuildGetDeviceInfoRequest(kFirst, 2), RPL_DEVICE_INFO);
    // The 2 is the address. The 49 are 3 bytes of frame start, 16 + 7 + 7 + 7 + 8 = 45 bytes of
    // text fields and the checksum.
    ASSERT_EQ(reply.size(), 2u + 49u);
    const std::string payload(reply.begin() + 5, reply.begin() + 50);
    EXPECT_EQ(reply[3], 3);
    EXPECT_EQ(reply[4], 7);
    EXPECT_EQ(payload.substr(0, 16), "0123456789ABCDEF");
    EXPECT_EQ(payload.substr(16, 7), std::string("IOB\0\0\0\0", 7));
    EXPECT_EQ(payload.substr(23, 7), "V12R003");
    EXPECT_EQ(payload.substr(30, 7), "U01R000");
    EXPECT_EQ(payload.substr(37, 8), std::string("M68K\0\0\0\0", 8));

    // A module with no identity answers with NUL fields.
    const uint8_t other[2] = {9, 9};
    reply = AskOne(*device, BuildGetDeviceInfoRequest(other, 2), RPL_DEVICE_INFO);
    ASSERT_EQ(reply.size(), 51u);
    EXPECT_EQ(reply[3], 9);
    for (int i = 5; i < 50; ++i) {
        EXPECT_EQ(reply[i], 0) << i;
    }
}

TEST(SimDeviceTest, RequestsNotForThisDeviceAreRecordedButNotAnswered) {
    const uint8_t nobody[2] = {3, 9};
    Frame badChecksum = BuildEnumerateRequest();
    // Flipping one bit of the last byte, the checksum, leaves the rest of the request valid, so
    // nothing else can explain the missing reply.
    badChecksum.back() ^= 1;
    struct Case {
        const char* what;
        Frame request;
        bool checksumOk;
    };
    // Names must match in full: "Rack" is the start of "Rack A" and still gets no answer. Module
    // 3-7 exists, but asking for it with a one-byte address is ignored as well.
    const Case cases[] = {
        {"wrong checksum", badChecksum, false},
        {"info for an unknown module", BuildGetDeviceInfoRequest(nobody, 2), true},
        {"connect to an unknown module", AddressRequest(REQ_CONNECT, nobody, 2, "CT"), true},
        {"notify for an unknown module", BuildGetNotifyRequest(nobody, 2, 0), true},
        {"another device chosen", BuildChooseMasterRequest("Rack B"), true},
        {"address for another device", BuildSetIpRequest(kIp, "Rack"), true},
        {"info with the wrong address length", BuildGetDeviceInfoRequest(kFirst, 1), true},
        {"not a request", FrameBuilder(RPL_CONNECT).Add(kFirst, 2).Add(0).Finish(), true},
        {"unknown request type", FrameBuilder(0x83).AddCode("XX").Finish(), true},
    };
    auto device = MakeDevice(kRack);
    for (const Case& c : cases) {
        EXPECT_TRUE(Ask(*device, c.request).empty()) << c.what;
    }
    std::vector<SimReceivedFrame> received = device->Received();
    // Frames are recorded in order of arrival, including the one with the wrong checksum. The
    // sizes must agree before the loop below reads both lists by the same index.
    ASSERT_EQ(received.size(), std::size(cases));
    EXPECT_EQ(device->ReceivedCount(), std::size(cases));
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].bytes, cases[i].request) << cases[i].what;
        EXPECT_EQ(received[i].checksumOk, cases[i].checksumOk) << cases[i].what;
    }
    EXPECT_FALSE(device->IsChosen());
}

TEST(SimDeviceTest, StatusRepliesHaveTheLayoutOfTheirType) {
    auto device = MakeDevice(kRack);
    const Frame file = MakeFile();
    const uint8_t all[2] = {0xFF, 0xFF};
    struct Case {
        Frame request;
        uint8_t type;
        Frame expected;
    };
    // All requests go to one device, and the checks after the loop read what the first two left
    // behind: the chosen state and the assigned address. The all-done request goes to FF-FF, which
    // no module of the rack has, and is answered with that address echoed.
    const Case cases[] = {
        {BuildChooseMasterRequest("Rack A"), RPL_STATUS, FrameBuilder(RPL_STATUS).Add(0).Finish()},
        {BuildSetIpRequest(kIp, "Rack A"), RPL_SET_IP, FrameBuilder(RPL_SET_IP).Add(0).Finish()},
        {AddressRequest(REQ_CONNECT, kFirst, 2, "CT"), RPL_CONNECT,
         FrameBuilder(RPL_CONNECT).Add(kFirst, 2).Add(0).Finish()},
        {AddressRequest(REQ_CONFIRM, kFirst, 2, "CC"), RPL_CONFIRM,
         FrameBuilder(RPL_CONFIRM).Add(kFirst, 2).Add(0).Finish()},
        {HeaderRequest(kFirst, 2, file), RPL_UPGRADE_HEADER,
         FrameBuilder(RPL_UPGRADE_HEADER).Add(kFirst, 2).Add(0).Finish()},
        {CodeRequest(kFirst, 2, 0x0002, file), RPL_UPGRADE_CODE,
         FrameBuilder(RPL_UPGRADE_CODE).Add(kFirst, 2).Add(0).Add(2).Add(0).Finish()},
        {AddressRequest(REQ_DISCONNECT, kFirst, 2, "DT"), RPL_DISCONNECT,
         FrameBuilder(RPL_DISCONNECT).Add(kFirst, 2).Add(0).Finish()},
        {AddressRequest(REQ_ALL_DONE, all, 2, "AD"), RPL_ALL_DONE,
         FrameBuilder(RPL_ALL_DONE).Add(all, 2).Add(0).Finish()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskOne(*device, c.request, c.type), c.expected) << int(c.type);
    }
    EXPECT_TRUE(device->IsChosen());
    uint8_t address[4] = {};
    ASSERT_TRUE(device->AssignedAddress(address));
    EXPECT_EQ(Frame(address, address + 4), Frame(kIp, kIp + 4));
}

// Returns the byte just before the checksum, so it suits only replies that end with their status.
// On any other number of replies the test is marked as failed and 0xEE comes back, a value that no
// test here expects.
uint8_t StatusOf(SimDevice& device, const Frame& request) {
    std::vector<SimReply> replies = Ask(device, request);
    if (replies.size() != 1) {
        ADD_FAILURE() << "expected one reply, got " << replies.size();
        return 0xEE;
    }
    const Frame& reply = replies[0].frame;
    return reply[reply.size() - 2];
}

TEST(SimDeviceTest, ScriptedStatusesAreUsedInOrder) {
    // Each request type uses up its own rules in file order: connect gives 0x21 once, 0x01 twice,
    // 0x0F once and then the default 0. The disconnect rule in between does not hold up the
    // connect rule after it.
    auto device = MakeDevice(std::string(kRack) +
                             "[script connect]\nstatus=0x21\n"
                             "[script connect]\nstatus=0x01\ntimes=2\n"
                             "[script disconnect]\nstatus=0x40\ntimes=0\n"
                             "[script connect]\nstatus=0x0F\n");
    const Frame connect = AddressRequest(REQ_CONNECT, kFirst, 2, "CT");
    const uint8_t expected[] = {0x21, 0x01, 0x01, 0x0F, 0x00, 0x00};
    for (uint8_t status : expected) {
        EXPECT_EQ(StatusOf(*device, connect), status);
    }
    // times=0 holds for good.
    const Frame disconnect = AddressRequest(REQ_DISCONNECT, kFirst, 2, "DT");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(StatusOf(*device, disconnect), 0x40);
    }
}

TEST(SimDeviceTest, ScriptedFaultsChangeOnlyWhatTheySay) {
    // Each request type gets a single rule. None of them sets times, so each holds for one
    // request.
    auto device = MakeDevice(std::string(kRack) +
                             "[script confirm]\nsilent=1\n"
                             "[script connect]\ncorrupt_checksum=1\n"
                             "[script disconnect]\nwrong_module=1\n"
                             "[script header]\ndelay_ms=1500\nstatus=0x22\n"
                             "[script code]\nwrong_packet=1\n"
                             "[script module_ids]\nwrong_packet=1\n");
    const Frame file = MakeFile();

    const Frame confirm = AddressRequest(REQ_CONFIRM, kFirst, 2, "CC");
    EXPECT_TRUE(Ask(*device, confirm).empty());
    EXPECT_EQ(StatusOf(*device, confirm), 0);  // the rule is spent: the retry is answered

    std::vector<SimReply> replies = Ask(*device, AddressRequest(REQ_CONNECT, kFirst, 2, "CT"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].frame.size(), 7u);
    // The frame keeps its full 7 bytes and only the checksum is off. AskOne expects a good
    // checksum, so this step goes through Ask.
    EXPECT_FALSE(FrameChecksumOk(replies[0].frame.data(), 7));

    Frame reply = AskOne(*device, AddressRequest(REQ_DISCONNECT, kFirst, 2, "DT"), RPL_DISCONNECT);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[3], 3);
    EXPECT_EQ(reply[4], 8);

    replies = Ask(*device, HeaderRequest(kFirst, 2, file));
    ASSERT_EQ(replies.size(), 1u);
    // The delay comes back as a number beside the frame, and one rule can set both it and the
    // status.
    EXPECT_EQ(replies[0].delayMs, 1500);
    EXPECT_EQ(replies[0].frame[5], 0x22);

    // Packet 0x00FF acknowledged as 0x0100: the number is 16 bits wide on the wire.
    const uint8_t block[16] = {};
    // Built by hand because CodeRequest would look for packet 255 at 64 + 255 * 16 = 4144, far
    // beyond the 119 bytes of the file.
    Frame code =
        FrameBuilder(REQ_UPGRADE_CODE).Add(kFirst, 2).Add(0x00).Add(0xFF).Add(block, 16).Finish();
    reply = AskOne(*device, code, RPL_UPGRADE_CODE);
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(reply[5], 0x01);
    EXPECT_EQ(reply[6], 0x00);

    reply = AskOne(*device, BuildGetModuleIdsRequest(0), RPL_MODULE_IDS);
    EXPECT_EQ(reply[3], 1);
}

TEST(SimDeviceTest, NotifyTextsFollowTheSequence) {
    auto device = MakeDevice(std::string(kRack) +
                             "[script notify]\ntext=Erasing\ntext=\ntext=Done\\x00junk\n");
    struct Expected {
        uint8_t sequence;
        std::string text;
        uint8_t last;
    };
    // The empty second text is an ordinary entry with last at 0. That flag is what tells it from
    // the answer of a spent script, which is empty as well.
    const Expected expected[] = {
        {0, "Erasing", 0},
        {1, "", 0},
        {2, std::string("Done\0junk", 9), 1},
        {0, "", 1},  // script spent: nothing more to say
    };
    for (const Expected& e : expected) {
        Frame reply = AskOne(*device, BuildGetNotifyRequest(kFirst, 2, e.sequence), RPL_NOTIFY);
        // Nine bytes surround the text: three of frame start, two of address, then sequence,
        // length, last flag and checksum. The length counts the NUL, so the third text gives 9 and
        // a reply of 18 bytes.
        ASSERT_EQ(reply.size(), e.text.size() + 2 + 7);
        EXPECT_EQ(reply[3], 3);
        EXPECT_EQ(reply[4], 7);
        EXPECT_EQ(reply[5], e.sequence);
        EXPECT_EQ(reply[6], e.text.size());
        EXPECT_EQ(std::string(reply.begin() + 7, reply.begin() + 7 + reply[6]), e.text);
        EXPECT_EQ(reply[reply.size() - 2], e.last);
    }

    auto skewed = MakeDevice(std::string(kRack) + "[script notify]\nwrong_packet=1\n");
    // The rule has no text and still shifts the number: sequence 4 comes back as 5.
    Frame reply = AskOne(*skewed, BuildGetNotifyRequest(kFirst, 2, 4), RPL_NOTIFY);
    EXPECT_EQ(reply[5], 5);
}

TEST(SimDeviceTest, DelayNotifyRoundsAndWarningsCarryTheirTexts) {
    auto device = MakeDevice(std::string(kRack) +
                             "[script delay_notify]\nround=0x84 Please wait\nround=0\n"
                             "[script warning]\nstyle=2\ntext=Overwrite newer firmware?\n");
    const Frame dm = BuildGetDelayNotifyRequest(kFirst, 2);
    // Each request uses up one round, in file order. The value 0x84 is sent as written, followed
    // by the text length, 11 for "Please wait".
    Frame reply = AskOne(*device, dm, RPL_DELAY_NOTIFY);
    EXPECT_EQ(reply, FrameBuilder(RPL_DELAY_NOTIFY)
                         .Add(kFirst, 2)
                         .Add(0x84)
                         .Add(11)
                         .AddText("Please wait", 11)
                         .Finish());
    reply = AskOne(*device, dm, RPL_DELAY_NOTIFY);
    EXPECT_EQ(reply, FrameBuilder(RPL_DELAY_NOTIFY).Add(kFirst, 2).Add(0).Add(0).Finish());

    // The warning request has no module address: the all-0xFF one is echoed.
    reply = AskOne(*device, BuildGetWarningRequest(2), RPL_WARNING);
    const char* text = "Overwrite newer firmware?";
    EXPECT_EQ(
        reply,
        FrameBuilder(RPL_WARNING).Add(0xFF).Add(0xFF).Add(2).Add(25).AddText(text, 25).Finish());
    reply = AskOne(*device, BuildGetWarningRequest(2), RPL_WARNING);
    EXPECT_EQ(reply, FrameBuilder(RPL_WARNING).Add(0xFF).Add(0xFF).Add(0).Add(0).Finish());
}

TEST(SimDeviceTest, ImageIsAssembledFromAcceptedPackets) {
    auto device = MakeDevice(std::string(kRack) + "[script code]\nstatus=0x22\n");
    const Frame file = MakeFile();
    EXPECT_FALSE(device->Image(0).HasHeader());
    EXPECT_EQ(StatusOf(*device, HeaderRequest(kFirst, 2, file)), 0);

    // The first packet is refused (status 0x22) and not kept.
    EXPECT_EQ(StatusOf(*device, CodeRequest(kFirst, 2, 1, file)), 0x22);
    EXPECT_EQ(device->Image(0).Blocks(), 0);
    // Out of order, one repeated, the refused one sent again.
    for (int packet : {0, 0, 2}) {
        EXPECT_EQ(StatusOf(*device, CodeRequest(kFirst, 2, packet, file)), 0);
    }
    EXPECT_FALSE(device->Image(0).Matches(file));
    EXPECT_EQ(StatusOf(*device, CodeRequest(kFirst, 2, 1, file)), 0);
    SimImage image = device->Image(0);
    EXPECT_EQ(image.BlockSize(), 16);
    EXPECT_EQ(image.Blocks(), 3);
    EXPECT_EQ(image.Header(), Frame(file.begin(), file.begin() + 64));
    // The 5 bytes after the last whole block and the final 2 were never sent, and the match does
    // not ask for them.
    EXPECT_TRUE(image.Matches(file));
    EXPECT_FALSE(device->Image(1).HasHeader());

    // Another file of the same header but other code does not match.
    Frame other = file;
    // Byte 40 of the code lies in the third block, since 40 / 16 = 2, so a difference late in the
    // image has to be noticed too.
    other[64 + 40] ^= 0xFF;
    EXPECT_FALSE(image.Matches(other));
    // A file that needs a fourth block does not match the three received.
    Frame longer = file;
    // Eleven more bytes ahead of the final two turn the remainder of 5 into a whole block of 16,
    // which makes four blocks in 130 bytes.
    longer.insert(longer.end() - 2, 11, 0x00);
    EXPECT_FALSE(image.Matches(longer));

    // A block that never came is missing even when the file holds zeros there.
    Frame zeros = file;
    // Clears block 1, bytes 80 to 95. If a gap were simply read as zeros, the missing packet 1
    // would go unnoticed in the first comparison below.
    std::fill(zeros.begin() + 64 + 16, zeros.begin() + 64 + 32, 0);
    auto fresh = MakeDevice(kRack);
    Ask(*fresh, HeaderRequest(kFirst, 2, zeros));
    Ask(*fresh, CodeRequest(kFirst, 2, 0, zeros));
    Ask(*fresh, CodeRequest(kFirst, 2, 2, zeros));
    EXPECT_FALSE(fresh->Image(0).Matches(zeros));
    Ask(*fresh, CodeRequest(kFirst, 2, 1, zeros));
    EXPECT_TRUE(fresh->Image(0).Matches(zeros));

    // A packet beyond the file spoils the match; a new header starts over.
    Ask(*device, CodeRequest(kFirst, 2, 3, longer));
    EXPECT_FALSE(device->Image(0).Matches(file));
    Ask(*device, HeaderRequest(kFirst, 2, file));
    // The header is the same as before, so it is its arrival, not a change in it, that drops the
    // blocks.
    EXPECT_EQ(device->Image(0).Blocks(), 0);
    EXPECT_FALSE(device->Image(0).Matches(file));
}

}  // namespace
}  // namespace quorvane
