#pragma once

#include <cstdint>
#include <vector>

#include "protocol/Requests.h"

namespace quorvane {

// Cuts a device's input byte stream into request frames by the requests' known lengths. It
// resynchronises on the magic, steps over reply frames (a device may hear its own answers on a
// line that echoes) and over garbage, and never holds more than one frame's worth of bytes.
class SimRequestParser {
public:
    // The longest frame: an Upgrade Code request with the largest block and address.
    static constexpr int kMaxFrameLength = 255 * 16 + 6 + 6;

    explicit SimRequestParser(int addressLength);

    // Takes count more bytes of the stream and appends every request frame completed by them
    // (whole frames, magic to checksum; frames with a wrong checksum included).
    void Feed(const uint8_t* bytes, int count, std::vector<Frame>* frames);
    // The line has gone quiet: a buffered partial frame will never complete, so it is taken as
    // garbage and any request that starts inside it is looked for. Leaves the buffer empty.
    void Flush(std::vector<Frame>* frames);

    int Buffered() const { return static_cast<int>(buffer_.size()); }
    // Block size of Upgrade Code requests, learned from the last good Upgrade Header; 0 before.
    int BlockSize() const { return blockSize_; }
    // Bytes discarded as not belonging to any request or reply.
    long Discarded() const { return discarded_; }

private:
    enum class Step { Request, Skip, Drop, NeedMore };

    // Looks at the head of the buffer: a complete frame of length *length (a request to emit or
    // a reply to skip), one byte to drop, or not enough bytes yet.
    Step Examine(int* length) const;
    void Drain(std::vector<Frame>* frames);
    void DropFront(int count);

    int addressLength_;
    int blockSize_ = 0;
    long discarded_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace quorvane
