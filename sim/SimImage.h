#pragma once

#include <cstdint>
#include <vector>

namespace quorvane {

// The firmware a module has been sent: the upgrade header and the code blocks put back in
// place, so that a test can compare them with the upgrade file.
class SimImage {
public:
    static constexpr int kHeaderLength = 64;
    // Larger images are not kept; their blocks are counted as refused.
    static constexpr int kMaxCodeBytes = 16 * 1024 * 1024;

    // Starts a new transfer with this header; the block size comes from its byte 33.
    void SetHeader(const uint8_t* header);
    // Puts block packet in place; false when there is no header yet or it does not fit.
    bool StoreBlock(int packet, const uint8_t* data, int length);

    bool HasHeader() const { return hasHeader_; }
    const std::vector<uint8_t>& Header() const { return header_; }
    int BlockSize() const { return blockSize_; }
    // Number of distinct blocks received, and the number refused.
    int Blocks() const { return blocks_; }
    int Refused() const { return refused_; }
    // The code as assembled: block p at offset p x block size; gaps are zero.
    const std::vector<uint8_t>& Code() const { return code_; }

    // True when the header and exactly the blocks a transfer of file must carry (all whole
    // blocks after the header, none beyond) have arrived and equal the file's bytes.
    bool Matches(const std::vector<uint8_t>& file) const;

private:
    bool hasHeader_ = false;
    std::vector<uint8_t> header_;
    int blockSize_ = 0;
    int blocks_ = 0;
    int refused_ = 0;
    std::vector<uint8_t> code_;
    std::vector<bool> received_;
};

}  // namespace quorvane
