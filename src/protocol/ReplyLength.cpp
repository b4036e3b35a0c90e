/*
 * Works out how long a reply frame is from its type byte and, for the variable types, from a count
 * inside the frame. A caller can repeat the call as bytes arrive: NeedMore with length 0 means
 * that the length is still unknown, while NeedMore with a length tells how many bytes the whole
 * frame takes.
 */
#include "protocol/ReplyLength.h"

#include "protocol/FrameType.h"

namespace quorvane {

namespace {

ReplyLength Need() { return {LengthStatus::NeedMore, 0}; }

ReplyLength Measured(int length, int available) {
    return {available >= length ? LengthStatus::Complete : LengthStatus::NeedMore, length};
}

}  // namespace

ReplyLength MeasureReply(const uint8_t* bytes, int available, int addressLength,
                         bool acceptSetIp) {
    if (available < 3) {
        return Need();
    }
    // An address length outside 0..6 cannot be a device's. It is read as 1 for every type, as
    // the module-ID reply always did, so that no offset ever falls before the frame.
    const int L = (addressLength < 0 || addressLength > kMaxAddressLength) ? 1 : addressLength;
    switch (bytes[2]) {
        case RPL_STATUS:
            return Measured(5, available);
        case RPL_SET_IP:
            // Without acceptSetIp the type is refused at once, so the caller does not wait for
            // bytes that never come.
            if (!acceptSetIp) {
                return {LengthStatus::NotAReply, 0};
            }
            return Measured(5, available);
        case RPL_MODULE_IDS: {
            if (available < 6) {
                return Need();
            }
            int count = (bytes[4] << 8) | bytes[5];
            // Two modules with 6-byte addresses give 2 * 6 + 8 = 20 bytes; a count of 0 gives 8.
            return Measured(count * L + 8, available);
        }
        case RPL_DEVICE_INFO:
            return Measured(L + 49, available);
        case RPL_CONNECT:
        case RPL_CONFIRM:
        case RPL_UPGRADE_HEADER:
        case RPL_DISCONNECT:
        case RPL_ALL_DONE:
            return Measured(L + 5, available);
        case RPL_UPGRADE_CODE:
            return Measured(L + 7, available);
        case RPL_WARNING:
        case RPL_DELAY_NOTIFY:
        case RPL_NOTIFY: {
            // The text length sits at offset L + 4, beyond the three bytes checked above, so it
            // needs its own check before it is read.
            if (available < L + 5) {
                return Need();
            }
            int n = bytes[L + 4];
            // With L = 6 and 10 text bytes, a Notify reply takes 23 bytes and the other two take
            // 22.
            return Measured(n + L + (bytes[2] == RPL_NOTIFY ? 7 : 6), available);
        }
        case RPL_ENUMERATE:
            return Measured(kEnumerateReplyLength, available);
        default:
            return {LengthStatus::NotAReply, 0};
    }
}

}  // namespace quorvane
