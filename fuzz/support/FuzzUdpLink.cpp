/*
 * Answers each request from the reply source within the send call itself: the request is checked,
 * the link follows the peer, and the pieces are filed in order as received datagrams.
 */
#include "support/FuzzUdpLink.h"

#include "protocol/FrameType.h"

namespace quorvane::fuzz {

namespace {

constexpr int kNetFlagsOffset = 30;
constexpr uint8_t kNetworkModeMask = 0x03;
constexpr uint8_t kNeedsAddress = 1;
constexpr uint8_t kBroadcastOnly = 2;

// Mode 1 becomes mode 2, with the checksum byte moved by the same amount so that a record that
// was whole stays whole.
void AvoidAddressAssignment(Frame* datagram) {
    Frame& d = *datagram;
    // The size test comes first, so a short datagram is left alone before any of its bytes are
    // indexed.
    if (d.size() < kEnumerateReplyLength || d[0] != kMagic0 || d[1] != kMagic1 ||
        d[2] != RPL_ENUMERATE || (d[kNetFlagsOffset] & kNetworkModeMask) != kNeedsAddress) {
        return;
    }
    // Adding 1 turns the mode bits 01 into 10 without a carry, so the other flags stay: 0x85
    // becomes 0x86.
    d[kNetFlagsOffset] =
        static_cast<uint8_t>(d[kNetFlagsOffset] + (kBroadcastOnly - kNeedsAddress));
    // The cast lets the sum wrap, 0xFF to 0x00.
    d[kEnumerateReplyLength - 1] =
        static_cast<uint8_t>(d[kEnumerateReplyLength - 1] + (kBroadcastOnly - kNeedsAddress));
}

}  // namespace

std::string FuzzUdpLink::SenderAddress(uint8_t sender) {
    return "192.0.2." + std::to_string(sender);
}

bool FuzzUdpLink::SendFrame(const uint8_t* frame, int length, const SendTarget& target) {
    CheckRequest(frame, length);
    FollowPeer(frame, length, target);
    Answer answer = source_.Next(Frame(frame, frame + length));
    // A refused request fails before any piece is filed.
    if (answer.refused) {
        return false;
    }
    for (Answer::Piece& piece : answer.pieces) {
        AvoidAddressAssignment(&piece.bytes);
        const ReplySender sender{SenderAddress(piece.sender), kDevicePort};
        OnReceive(piece.bytes.data(), static_cast<int>(piece.bytes.size()), sender);
    }
    return true;
}

}  // namespace quorvane::fuzz
