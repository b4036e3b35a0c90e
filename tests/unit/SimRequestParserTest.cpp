/*
 * Feeds byte streams to the simulator's request parser and compares the frames it cuts out. The
 * helpers build whole requests, damaged ones and raw bytes, and Join strings them together into
 * one stream. A parser is made with the length of a device address and carries state from one Feed
 * to the next: the unfinished bytes and the block size learnt from the last good upgrade header.
 * Code frames can only be cut once such a header has gone by, so their tests send the header
 * first. Flush stands for a line gone quiet and settles whatever is still waiting.
 */
#include "sim/SimRequestParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/FrameType.h"
#include "protocol/Requests.h"

namespace quorvane {
namespace {

// The bytes of a literal, NUL bytes included.
template <size_t N>
Frame Bytes(const char (&text)[N]) {
    // N counts the closing NUL of the literal, which is left off: "QV" has N = 3 and gives two
    // bytes. Taking the array instead of a pointer keeps zero bytes in the middle from ending the
    // text.
    return Frame(text, text + N - 1);
}

Frame Join(std::initializer_list<Frame> parts) {
    Frame all;
    for (const Frame& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The finished frame has two magic bytes, the type, L address bytes, the 64-byte header and one
// checksum byte, which makes 70 for a two-byte address. Only byte 33 matters to the parser tests:
// it gives the block size in units of 16 bytes.
Frame Header(const uint8_t* address, int L, uint8_t blockByte) {
    FrameBuilder builder(REQ_UPGRADE_HEADER);
    builder.Add(address, L);
    uint8_t header[64] = {'K', 'V', 'O', 'R'};
    header[33] = blockByte;
    builder.Add(header, 64);
    return builder.Finish();
}

Frame Code(const uint8_t* address, int L, int packet, int blockSize, uint8_t fill) {
    FrameBuilder builder(REQ_UPGRADE_CODE);
    builder.Add(address, L)
        .Add(static_cast<uint8_t>(packet >> 8))
        .Add(static_cast<uint8_t>(packet));
    for (int i = 0; i < blockSize; ++i) {
        builder.Add(fill);
    }
    return builder.Finish();
}

Frame AddressOnly(uint8_t type, const uint8_t* address, int L, const char* code) {
    return FrameBuilder(type).Add(address, L).AddCode(code).Finish();
}

Frame WithBadChecksum(Frame frame) {
    // The last byte is the checksum, and XOR with a nonzero value always changes it. The length
    // stays, so the parser still cuts the frame at the same place. The frame is taken by value,
    // which leaves the caller's copy intact.
    frame.back() = static_cast<uint8_t>(frame.back() ^ 0x5A);
    return frame;
}

// Returns only the frames that this one Feed completed. What the parser still holds stays in it
// for the next call.
std::vector<Frame> FeedAll(SimRequestParser& parser, const Frame& stream) {
    std::vector<Frame> frames;
    parser.Feed(stream.data(), static_cast<int>(stream.size()), &frames);
    return frames;
}

const uint8_t kAddress[2] = {3, 7};
const uint8_t kIp[4] = {192, 168, 1, 20};

struct StreamCase {
    const char* what;
    Frame stream;
    std::vector<Frame> expected;
};

TEST(SimRequestParserTest, CutsStreamsIntoRequests) {
    const Frame en = BuildEnumerateRequest();
    const Frame di = BuildGetDeviceInfoRequest(kAddress, 2);
    const Frame nm = BuildGetNotifyRequest(kAddress, 2, 4);
    const Frame ct = AddressOnly(REQ_CONNECT, kAddress, 2, "CT");
    // A reply uses the same framing as a request, so the parser has to recognise it by its type
    // and leave it out of the result.
    const Frame reply = FrameBuilder(RPL_CONNECT).Add(kAddress, 2).Add(0).Finish();
    const Frame bad = WithBadChecksum(ct);
    const StreamCase cases[] = {
        {"one enumerate", en, {en}},
        {"every fixed-length request",
         Join({en, BuildChooseMasterRequest("Rack"), BuildSetIpRequest(kIp, "Rack"),
               BuildGetModuleIdsRequest(2), di, nm, BuildGetDelayNotifyRequest(kAddress, 2),
               BuildGetWarningRequest(2), ct, AddressOnly(REQ_DISCONNECT, kAddress, 2, "DT")}),
         {en, BuildChooseMasterRequest("Rack"), BuildSetIpRequest(kIp, "Rack"),
          BuildGetModuleIdsRequest(2), di, nm, BuildGetDelayNotifyRequest(kAddress, 2),
          BuildGetWarningRequest(2), ct, AddressOnly(REQ_DISCONNECT, kAddress, 2, "DT")}},
        {"garbage before", Join({Bytes("\x01\x02Q\x00V"), en}), {en}},
        {"a lone Q before the magic", Join({Bytes("Q"), en}), {en}},
        {"doubled magic", Join({Bytes("QV"), en}), {en}},
        {"unknown request type", Join({Bytes("QV\x83"), di}), {di}},
        {"own reply echoed back", Join({reply, di}), {di}},
        {"reply with a wrong checksum is stepped over", Join({WithBadChecksum(reply), di}), {di}},
        // A frame with a wrong checksum is handed on for the record, and a request hidden in
        // it is still found.
        {"bad checksum", Join({bad, en}), {bad, en}},
        {"request inside a bad frame",
         Join({Bytes("QV\xB2"), en, Bytes("xyz")}),
         {Join({Bytes("QV\xB2"), Frame(en.begin(), en.begin() + 5)}), en}},
        {"code before any header is not framed", Join({Code(kAddress, 2, 0, 16, 0xAA), en}), {en}},
    };
    for (const StreamCase& c : cases) {
        // A new parser for each case keeps a learnt block size or leftover bytes from reaching the
        // next one. All the streams use two-byte addresses.
        SimRequestParser parser(2);
        EXPECT_EQ(FeedAll(parser, c.stream), c.expected) << c.what;
    }
}

TEST(SimRequestParserTest, FramesArriveWhateverThePieces) {
    // The header announces 16-byte blocks before the code frame comes, so the length of that frame
    // is known even when it arrives byte by byte.
    const Frame stream =
        Join({Bytes("junk"), BuildEnumerateRequest(), BuildGetNotifyRequest(kAddress, 2, 9),
              Header(kAddress, 2, 1), Code(kAddress, 2, 0, 16, 0x11)});
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{64}}) {
        SimRequestParser parser(2);
        std::vector<Frame> frames;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be shorter than the others, so its length is cut to what is left
            // of the stream.
            size_t n = std::min(piece, stream.size() - at);
            parser.Feed(stream.data() + at, static_cast<int>(n), &frames);
        }
        ASSERT_EQ(frames.size(), 4u) << "pieces of " << piece;
        EXPECT_EQ(frames[3], Code(kAddress, 2, 0, 16, 0x11));
        EXPECT_EQ(parser.Buffered(), 0);
        // The four discarded bytes are "junk". The count must not depend on how the stream was cut
        // up.
        EXPECT_EQ(parser.Discarded(), 4);
    }
}

TEST(SimRequestParserTest, CodeLengthFollowsTheLastGoodHeader) {
    SimRequestParser parser(1);
    const uint8_t one[1] = {5};
    EXPECT_EQ(FeedAll(parser, Header(one, 1, 2)).size(), 1u);
    EXPECT_EQ(parser.BlockSize(), 32);
    Frame code32 = Code(one, 1, 0x0102, 32, 0x51);  // data full of 'Q'
    // Data bytes equal to the first magic byte must not start a new frame, because the length of
    // this one is already fixed at 32 data bytes.
    EXPECT_EQ(FeedAll(parser, code32), std::vector<Frame>{code32});

    // A header with a wrong checksum teaches nothing.
    EXPECT_EQ(FeedAll(parser, WithBadChecksum(Header(one, 1, 9))).size(), 1u);
    EXPECT_EQ(parser.BlockSize(), 32);

    EXPECT_EQ(FeedAll(parser, Header(one, 1, 255)).size(), 1u);
    // The largest block byte gives the largest block: 255 times 16 is 4080.
    EXPECT_EQ(parser.BlockSize(), 4080);
    Frame largest = Code(one, 1, 7, 4080, 0xEE);
    EXPECT_EQ(FeedAll(parser, largest), std::vector<Frame>{largest});
}

TEST(SimRequestParserTest, FlushGivesUpAStalledFrameAndFindsWhatItHid) {
    // A stray header start waits for 70 bytes and swallows the enumerate behind it, until the
    // line goes quiet.
    SimRequestParser parser(2);
    const Frame en = BuildEnumerateRequest();
    EXPECT_TRUE(FeedAll(parser, Join({Bytes("QV\xA2"), en})).empty());
    // Three bytes of the stray start plus the six of the enumerate request are waiting.
    EXPECT_EQ(parser.Buffered(), 9);
    std::vector<Frame> frames;
    parser.Flush(&frames);
    EXPECT_EQ(frames, std::vector<Frame>{en});
    EXPECT_EQ(parser.Buffered(), 0);

    // A plain partial request is dropped whole.
    FeedAll(parser, Frame(en.begin(), en.begin() + 4));
    frames.clear();
    parser.Flush(&frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(parser.Buffered(), 0);
    // Had the four dropped bytes stayed in the buffer, this request would have been joined to them
    // and misread.
    EXPECT_EQ(FeedAll(parser, en), std::vector<Frame>{en});
}

TEST(SimRequestParserTest, GarbageNeverGrowsTheBuffer) {
    SimRequestParser parser(6);
    Frame noise(200000);
    // The generator starts from a fixed value, so the noise is the same on every run and a failure
    // can be repeated. The unsigned arithmetic simply wraps around.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    // Magic-rich noise: stray frame starts everywhere.
    for (size_t i = 0; i + 3 < noise.size(); i += 97) {
        noise[i] = 'Q';
        noise[i + 1] = 'V';
        // The stray starts take turns between a request that waits for a long frame and a reply
        // type, so both ways of passing over bytes are exercised.
        noise[i + 2] = (i / 97) % 2 == 0 ? REQ_UPGRADE_HEADER : RPL_MODULE_IDS;
    }
    std::vector<Frame> frames;
    for (size_t at = 0; at < noise.size(); at += 1000) {
        // The noise length is a multiple of 1000, so a fixed piece length never reads past its
        // end.
        parser.Feed(noise.data() + at, 1000, &frames);
        ASSERT_LE(parser.Buffered(), SimRequestParser::kMaxFrameLength);
    }
    for (const Frame& frame : frames) {
        // Replies are recognised but never handed on, so a frame of any other kind here would mean
        // that noise had been taken for a request.
        EXPECT_TRUE(IsRequestType(frame[2]));
    }
    // After the noise and a quiet line, a real request is understood again.
    frames.clear();
    parser.Flush(&frames);
    // Whatever the flush released came from the noise and is thrown away before the real request
    // is judged.
    frames.clear();
    const Frame en = BuildEnumerateRequest();
    EXPECT_EQ(FeedAll(parser, en), std::vector<Frame>{en});
}

}  // namespace
}  // namespace quorvane
