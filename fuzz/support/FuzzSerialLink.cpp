/*
 * Answers a request inside the send itself: the frame is checked, the source is asked, and its
 * pieces are received in order before SendFrame returns.
 */
#include "support/FuzzSerialLink.h"

namespace quorvane::fuzz {

bool FuzzSerialLink::SendFrame(const uint8_t* frame, int length, const SendTarget& /*target*/) {
    CheckRequest(frame, length);
    const Answer answer = source_.Next(Frame(frame, frame + length));
    if (answer.refused) {
        return false;
    }
    for (const Answer::Piece& piece : answer.pieces) {
        OnReceive(piece.bytes.data(), static_cast<int>(piece.bytes.size()));
    }
    return true;
}

}  // namespace quorvane::fuzz
