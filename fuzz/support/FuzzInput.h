#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane::fuzz {

// Reads a fuzzer's input from the front: the settings of a case first, then whatever its
// harness takes piece by piece. Past the end every read yields zeros and empty pieces, so a
// short input is still a whole case.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return offset_ >= size_; }
    size_t Remaining() const { return Empty() ? 0 : size_ - offset_; }

    uint8_t Byte();
    // Two bytes, big-endian.
    int Word();
    // The next count bytes, fewer when the input ends first.
    std::vector<uint8_t> Take(size_t count);
    // A piece with its length in front: one byte, or 0xFF and a big-endian word for longer
    // pieces; the length is cut to limit.
    std::vector<uint8_t> Piece(size_t limit);

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Appends a piece in the form FuzzInput::Piece reads it.
void AppendPiece(const std::vector<uint8_t>& piece, std::vector<uint8_t>* out);

}  // namespace quorvane::fuzz
