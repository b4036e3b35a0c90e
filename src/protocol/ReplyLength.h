#pragma once

#include <cstdint>

namespace quorvane {

enum class LengthStatus {
    NotAReply,  // a request (bit 7 set) or a type this protocol does not reply with
    NeedMore,   // more bytes are needed to know the length or to hold the whole frame
    Complete    // length holds the frame's length, and available covers it
};

struct ReplyLength {
    LengthStatus status = LengthStatus::NeedMore;
    int length = 0;
};

// Measures the reply frame that starts at bytes (magic at offset 0, available bytes known) by
// the protocol's length rules, with addressLength as L. The Set IP Address reply (0x01) exists
// only over Ethernet: it counts as a reply only when acceptSetIp is true. A length that cannot
// be a frame (above 65535 x 6 + 8) never occurs; callers bound it by their own buffers.
ReplyLength MeasureReply(const uint8_t* bytes, int available, int addressLength, bool acceptSetIp);

}  // namespace quorvane
