/*
 * Splits a byte stream into request frames by working out, from the type byte, how long the frame
 * at the head of the buffer must be. Feed and Flush change the buffer and call Drain, which lets
 * Examine judge the head and acts on its verdict until more bytes are needed. The length of a code
 * frame depends on the last good header frame, so frames must be handled strictly in stream order.
 */
#include "sim/SimRequestParser.h"

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"

namespace quorvane {

SimRequestParser::SimRequestParser(int addressLength) : addressLength_(addressLength) {
    buffer_.reserve(kMaxFrameLength);
}

void SimRequestParser::Feed(const uint8_t* bytes, int count, std::vector<Frame>* frames) {
    // Taken in pieces so that the buffer never grows beyond one frame plus a piece.
    int offset = 0;
    while (offset < count) {
        // The loop advances only because Drain leaves less than a full buffer; otherwise room
        // would be 0. The longest request, 4080 + 6 + 6 = 4092 bytes with a 6-byte address, just
        // fits.
        int room = kMaxFrameLength - static_cast<int>(buffer_.size());
        int piece = count - offset < room ? count - offset : room;
        buffer_.insert(buffer_.end(), bytes + offset, bytes + offset + piece);
        offset += piece;
        Drain(frames);
    }
}

void SimRequestParser::Flush(std::vector<Frame>* frames) {
    while (!buffer_.empty()) {
        // Drain has stopped at a head that needs more bytes, so giving up its first byte lets the
        // search go on behind it. Each pass shortens the buffer, so the loop ends.
        DropFront(1);
        ++discarded_;
        Drain(frames);
    }
}

SimRequestParser::Step SimRequestParser::Examine(int* length) const {
    const int have = static_cast<int>(buffer_.size());
    if (have >= 1 && buffer_[0] != kMagic0) {
        return Step::Drop;
    }
    if (have >= 2 && buffer_[1] != kMagic1) {
        return Step::Drop;
    }
    if (have < 3) {
        return Step::NeedMore;
    }
    const uint8_t type = buffer_[2];
    const int L = addressLength_;
    int n = 0;
    if (!IsRequestType(type)) {
        ReplyLength reply = MeasureReply(buffer_.data(), have, L, true);
        if (reply.status == LengthStatus::NotAReply) {
            return Step::Drop;
        }
        // Tested before NeedMore, because a reply longer than the buffer could never be completed
        // and would block the stream.
        if (reply.length > kMaxFrameLength) {
            return Step::Drop;
        }
        if (reply.status == LengthStatus::NeedMore) {
            return Step::NeedMore;
        }
        *length = reply.length;
        // Only a reply with a good checksum is stepped over whole; otherwise one byte goes, so a
        // request inside the supposed reply can still be found.
        return FrameChecksumOk(buffer_.data(), reply.length) ? Step::Skip : Step::Drop;
    }
    switch (type) {
        case REQ_ENUMERATE:
            n = 6;
            break;
        case REQ_CHOOSE_MASTER:
            n = 3 + kDeviceNameWidth + 1;
            break;
        case REQ_SET_IP:
            n = 3 + 4 + kDeviceNameWidth + 1;
            break;
        case REQ_GET_MODULE_IDS:
            n = 7;
            break;
        case REQ_GET_DEVICE_INFO:
        case REQ_CONNECT:
        case REQ_CONFIRM:
        case REQ_DISCONNECT:
        case REQ_ALL_DONE:
        case REQ_GET_WARNING:
        case REQ_GET_DELAY_NOTIFY:
            n = L + 6;
            break;
        case REQ_GET_NOTIFY:
            n = L + 7;
            break;
        case REQ_UPGRADE_HEADER:
            n = L + 68;
            break;
        case REQ_UPGRADE_CODE:
            // This also holds after a header whose block size byte is 0.
            if (blockSize_ == 0) {
                return Step::Drop;  // no header yet: the length of a code frame is unknown
            }
            n = blockSize_ + L + 6;
            break;
        default:
            return Step::Drop;
    }
    if (have < n) {
        return Step::NeedMore;
    }
    *length = n;
    return Step::Request;
}

void SimRequestParser::Drain(std::vector<Frame>* frames) {
    while (!buffer_.empty()) {
        int length = 0;
        switch (Examine(&length)) {
            case Step::NeedMore:
                return;
            case Step::Drop:
                DropFront(1);
                ++discarded_;
                break;
            case Step::Skip:
                DropFront(length);
                break;
            case Step::Request: {
                Frame frame(buffer_.begin(), buffer_.begin() + length);
                const bool good = FrameChecksumOk(frame.data(), length);
                // A damaged header must not set the block size, or the code frames after it would
                // be cut at the wrong length. With a 4-byte address the size byte is frame[40]; a
                // value of 16 there means 256-byte blocks and code frames of 266 bytes.
                if (good && frame[2] == REQ_UPGRADE_HEADER) {
                    blockSize_ = frame[3 + addressLength_ + 33] * 16;
                }
                frames->push_back(std::move(frame));
                // A frame with a wrong checksum may be garbage that happens to begin with the
                // magic and hide the start of a real request: only its first byte is spent.
                DropFront(good ? length : 1);
                break;
            }
        }
    }
}

void SimRequestParser::DropFront(int count) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + count);
}

}  // namespace quorvane
