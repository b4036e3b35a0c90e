/*
 * Turns input bytes into answers, answers back into input bytes, and checks the requests being
 * answered. Next and AppendAnswer share one layout, so a change to either needs the same change in
 * the other.
 */
#include "support/ReplySource.h"

#include <algorithm>

namespace quorvane::fuzz {

namespace {

constexpr uint8_t kRefused = 0xFF;
constexpr uint8_t kPieceCountMask = 0x03;

}  // namespace

Answer InputReplies::Next(const Frame& /*request*/) {
    Answer answer;
    if (input_.Empty()) {
        return answer;
    }
    const uint8_t control = input_.Byte();
    if (control == kRefused) {
        answer.refused = true;
        return answer;
    }
    // The upper bits are ignored, so 0x07 gives 3 pieces and 0xFE gives 2.
    for (int i = 0; i < (control & kPieceCountMask); ++i) {
        Answer::Piece piece;
        piece.sender = input_.Byte();
        piece.bytes = input_.Piece(Answer::kMaxPieceLength);
        answer.pieces.push_back(std::move(piece));
    }
    return answer;
}

void AppendAnswer(const Answer& answer, std::vector<uint8_t>* out) {
    if (answer.refused) {
        out->push_back(kRefused);
        return;
    }
    // With at most 3 pieces the count byte cannot be mistaken for kRefused.
    const size_t count = std::min(answer.pieces.size(), static_cast<size_t>(Answer::kMaxPieces));
    out->push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        out->push_back(answer.pieces[i].sender);
        AppendPiece(answer.pieces[i].bytes, out);
    }
}

}  // namespace quorvane::fuzz

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "support/FuzzCheck.h"

namespace quorvane::fuzz {

void CheckRequest(const uint8_t* frame, int length) {
    // Two magic bytes, a type and a checksum make 4, and the reads below rely on that length.
    FUZZ_CHECK(frame != nullptr && length >= 4);
    FUZZ_CHECK(frame[0] == kMagic0 && frame[1] == kMagic1 && IsRequestType(frame[2]));
    FUZZ_CHECK(Checksum(frame, length - 1) == frame[length - 1]);
}

}  // namespace quorvane::fuzz
