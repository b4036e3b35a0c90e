#include <vector>

#include "harness/Harnesses.h"
#include "protocol/FrameType.h"
#include "sim/SimRequestParser.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace quorvane::fuzz {

namespace {

void CheckFrames(const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
        FUZZ_CHECK(frame.size() >= 6 &&
                   frame.size() <= static_cast<size_t>(SimRequestParser::kMaxFrameLength));
        FUZZ_CHECK(frame[0] == kMagic0 && frame[1] == kMagic1 && IsRequestType(frame[2]));
    }
}

}  // namespace

// Input: the device's address length (1 to 6), then chunks as FuzzInput::Piece reads them.
void RunSimRequestParser(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int addressLength = 1 + input.Byte() % kMaxAddressLength;
    SimRequestParser chunked(addressLength);
    SimRequestParser bytewise(addressLength);
    std::vector<Frame> chunkedFrames;
    std::vector<Frame> bytewiseFrames;
    while (!input.Empty()) {
        const std::vector<uint8_t> chunk = input.Piece(SIZE_MAX);
        chunked.Feed(chunk.data(), static_cast<int>(chunk.size()), &chunkedFrames);
        FUZZ_CHECK(chunked.Buffered() <= SimRequestParser::kMaxFrameLength);
        for (uint8_t byte : chunk) {
            bytewise.Feed(&byte, 1, &bytewiseFrames);
        }
    }
    // The requests found depend on the bytes alone, not on how the line cut them into reads.
    FUZZ_CHECK(chunkedFrames == bytewiseFrames);
    chunked.Flush(&chunkedFrames);
    FUZZ_CHECK(chunked.Buffered() == 0);
    CheckFrames(chunkedFrames);
}

}  // namespace quorvane::fuzz
