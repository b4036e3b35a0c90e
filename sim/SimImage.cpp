/*
 * Rebuilds a firmware image from numbered blocks that may arrive in any order or more than once,
 * then compares it with a file. SetHeader has to come first, since it fixes the block size and
 * clears the earlier transfer.
 */
#include "sim/SimImage.h"

#include <algorithm>

namespace quorvane {

void SimImage::SetHeader(const uint8_t* header) {
    hasHeader_ = true;
    header_.assign(header, header + kHeaderLength);
    blockSize_ = header[33] * 16;
    blocks_ = 0;
    refused_ = 0;
    code_.clear();
    received_.clear();
}

bool SimImage::StoreBlock(int packet, const uint8_t* data, int length) {
    // With 256-byte blocks, packet 65535 ends exactly at the 16 MiB limit and is the last one
    // taken.
    if (!hasHeader_ || blockSize_ == 0 || length != blockSize_ || packet < 0 ||
        static_cast<long>(packet + 1) * blockSize_ > kMaxCodeBytes) {
        ++refused_;
        return false;
    }
    const size_t begin = static_cast<size_t>(packet) * static_cast<size_t>(blockSize_);
    // Both vectors grow together to the highest packet seen: packet 2 of 256 bytes gives 768 bytes
    // and three flags. A repeated block overwrites its bytes but is counted once.
    if (code_.size() < begin + static_cast<size_t>(length)) {
        code_.resize(begin + static_cast<size_t>(length), 0);
        received_.resize(static_cast<size_t>(packet) + 1, false);
    }
    std::copy(data, data + length, code_.begin() + static_cast<long>(begin));
    if (!received_[static_cast<size_t>(packet)]) {
        received_[static_cast<size_t>(packet)] = true;
        ++blocks_;
    }
    return true;
}

bool SimImage::Matches(const std::vector<uint8_t>& file) const {
    if (!hasHeader_ || file.size() < static_cast<size_t>(kHeaderLength) + 2 || refused_ != 0) {
        return false;
    }
    if (!std::equal(header_.begin(), header_.end(), file.begin())) {
        return false;
    }
    const size_t block = static_cast<size_t>(file[33]) * 16;
    if (block == 0 || block != static_cast<size_t>(blockSize_)) {
        return false;
    }
    // A file of 1000 bytes with 256-byte blocks gives 934 / 256 = 3 packets; the remainder is not
    // compared.
    const size_t packets = (file.size() - 66) / block;
    if (received_.size() != packets || static_cast<size_t>(blocks_) != packets) {
        return false;
    }
    return std::equal(code_.begin(), code_.end(), file.begin() + kHeaderLength);
}

}  // namespace quorvane
