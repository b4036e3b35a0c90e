#pragma once

#include <cstdint>
#include <vector>

#include "protocol/Requests.h"
#include "support/FuzzInput.h"

namespace quorvane::fuzz {

// What reaches the utility after one request: a refused send, silence (no pieces), or up to
// kMaxPieces pieces. On a serial line a piece is a chunk of the byte stream (any part of any
// number of frames); on the datagram link it is one datagram from the sender it names.
struct Answer {
    static constexpr int kMaxPieces = 3;
    // Longest piece: what one read of the serial port or one datagram can bring.
    static constexpr int kMaxPieceLength = 2048;

    struct Piece {
        uint8_t sender = 0;
        Frame bytes;
    };
    bool refused = false;
    std::vector<Piece> pieces;
};

// Where the answers to a worker's requests come from.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual Answer Next(const Frame& request) = 0;
};

// Answers from the fuzzer's input. Each answer is a control byte (0xFF: the send is refused;
// otherwise its low two bits count the pieces), then per piece a sender byte and the bytes as
// FuzzInput::Piece reads them. An input used up answers every further request with silence.
class InputReplies : public ReplySource {
public:
    explicit InputReplies(FuzzInput& input) : input_(input) {}
    Answer Next(const Frame& request) override;

private:
    FuzzInput& input_;
};

// Appends an answer in the form InputReplies reads it (at most kMaxPieces pieces of it).
void AppendAnswer(const Answer& answer, std::vector<uint8_t>* out);

}  // namespace quorvane::fuzz

namespace quorvane::fuzz {

// Every request a worker sends must be a whole frame: the magic, a request type and the right
// checksum in its last byte. Aborts (a finding) otherwise.
void CheckRequest(const uint8_t* frame, int length);

}  // namespace quorvane::fuzz
