/*
 * Sums frame bytes modulo 256 to seal and check frames; an unsigned total that wraps still keeps
 * its low eight bits right.
 */
#include "protocol/Checksum.h"

namespace quorvane {

uint8_t Checksum(const uint8_t* bytes, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

bool FrameChecksumOk(const uint8_t* frame, int length) {
    return length >= 2 && Checksum(frame, length - 1) == frame[length - 1];
}

}  // namespace quorvane
