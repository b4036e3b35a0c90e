/*
 * Collects header fields and code through chained setters and lays them out as an upgrade file
 * when Bytes is called. The setters check nothing; Bytes cuts long texts to their field and
 * computes the checksum afresh, so one builder can be changed and used again. The static functions
 * work on bytes already built, such as a file altered afterwards.
 */
#include "support/UfdBuilder.h"

#include <algorithm>

#include "sim/SimUpgradeFile.h"

namespace quorvane::test {

namespace {

// Longer text is cut to width, and shorter text leaves the zeros already in file. The field must
// lie within file.
void PutText(std::vector<uint8_t>& file, size_t offset, size_t width, const std::string& text) {
    const size_t n = std::min(width, text.size());
    std::copy_n(text.begin(), n, file.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

UfdBuilder& UfdBuilder::Signature(const std::string& four) {
    signature_ = four;
    return *this;
}

UfdBuilder& UfdBuilder::Model(const std::string& text) {
    model_ = text;
    return *this;
}

UfdBuilder& UfdBuilder::HwModule(const std::string& text) {
    hwModule_ = text;
    return *this;
}

UfdBuilder& UfdBuilder::FwVersion(const std::string& three) {
    fwVersion_ = three;
    return *this;
}

UfdBuilder& UfdBuilder::UpgradeVersion(const std::string& three) {
    upgradeVersion_ = three;
    return *this;
}

UfdBuilder& UfdBuilder::BlockSizeByte(uint8_t value) {
    blockSizeByte_ = value;
    return *this;
}

UfdBuilder& UfdBuilder::CodeSize(size_t bytes) {
    codeSize_ = bytes;
    // The last call of CodeSize or Code wins: this one goes back to the pattern.
    codeGiven_ = false;
    return *this;
}

UfdBuilder& UfdBuilder::Code(const std::vector<uint8_t>& bytes) {
    code_ = bytes;
    codeGiven_ = true;
    return *this;
}

std::vector<uint8_t> UfdBuilder::Bytes() const {
    const size_t codeSize = codeGiven_ ? code_.size() : codeSize_;
    std::vector<uint8_t> file(64 + codeSize + 2, 0);
    PutText(file, 0, 4, signature_);
    PutText(file, 4, 16, model_);
    PutText(file, 20, 7, hwModule_);
    PutText(file, 27, 3, fwVersion_);
    PutText(file, 30, 3, upgradeVersion_);
    file[33] = blockSizeByte_;
    // The device's own header part: any bytes; a pattern shows that they travel unchanged.
    for (size_t i = 34; i < 64; ++i) {
        // Gives 0xE2 at offset 34 up to 0xFF at offset 63.
        file[i] = static_cast<uint8_t>(0xC0 + i);
    }
    for (size_t i = 0; i < codeSize; ++i) {
        // The pattern runs 3, 10, 17 and wraps at i = 37, where 262 becomes 6.
        file[64 + i] = codeGiven_ ? code_[i] : static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    // Comes last because the sum covers the header and code bytes written above.
    SetChecksum(file);
    return file;
}

bool UfdBuilder::WriteTo(const std::string& path) const {
    return WriteFile(path, Bytes());
}

uint16_t UfdBuilder::ChecksumFor(const std::vector<uint8_t>& file) {
    return UpgradeFileChecksum(file);
}

void UfdBuilder::SetChecksum(std::vector<uint8_t>& file) {
    SetUpgradeFileChecksum(file);
}

bool UfdBuilder::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteWholeFile(path, bytes);
}

}  // namespace quorvane::test
