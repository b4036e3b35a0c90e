/*
 * Decodes a fuzzer's bytes front to back through one offset, and writes pieces in the matching
 * form.
 */
#include "support/FuzzInput.h"

#include <algorithm>

namespace quorvane::fuzz {

namespace {

constexpr uint8_t kLongPiece = 0xFF;

}  // namespace

uint8_t FuzzInput::Byte() {
    return Empty() ? 0 : data_[offset_++];
}

int FuzzInput::Word() {
    // Read in a statement of its own, because the operands of | have no fixed order of evaluation.
    const int high = Byte();
    return (high << 8) | Byte();
}

std::vector<uint8_t> FuzzInput::Take(size_t count) {
    const size_t n = std::min(count, Remaining());
    std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + n);
    offset_ += n;
    return bytes;
}

std::vector<uint8_t> FuzzInput::Piece(size_t limit) {
    size_t length = Byte();
    if (length == kLongPiece) {
        length = static_cast<size_t>(Word());
    }
    // Bytes cut off by limit stay in the input and are read as whatever comes next.
    return Take(std::min(length, limit));
}

void AppendPiece(const std::vector<uint8_t>& piece, std::vector<uint8_t>* out) {
    // 255 is the marker, so a piece of that size goes as FF 00 FF and one of 300 as FF 01 2C.
    if (piece.size() < kLongPiece) {
        out->push_back(static_cast<uint8_t>(piece.size()));
    } else {
        out->push_back(kLongPiece);
        out->push_back(static_cast<uint8_t>(piece.size() >> 8));
        out->push_back(static_cast<uint8_t>(piece.size() & 0xFF));
    }
    out->insert(out->end(), piece.begin(), piece.end());
}

}  // namespace quorvane::fuzz
