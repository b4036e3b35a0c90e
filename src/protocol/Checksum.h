#pragma once

#include <cstdint>

namespace quorvane {

// The 8-bit additive frame checksum: the sum of the first length bytes modulo 256, 0 when
// length is 0 or less.
uint8_t Checksum(const uint8_t* bytes, int length);

// True when the last byte of the frame equals the checksum of the bytes before it; false for a
// frame shorter than two bytes.
bool FrameChecksumOk(const uint8_t* frame, int length);

}  // namespace quorvane
