#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test {

// Builds upgrade files for tests: a 64-byte header with the given fields, `codeSize` bytes of
// code in a fixed pattern (or given bytes), and the right word checksum in the last two bytes.
// Defaults: "KVOR", model "QV-100", hardware module "IO8", firmware version "V12", upgrade
// version "U01", block size byte 1 (16-byte blocks), 32 bytes of code: a 98-byte file that
// passes Load & Test and is sent as 2 packets.
class UfdBuilder {
public:
    UfdBuilder& Signature(const std::string& four);
    UfdBuilder& Model(const std::string& text);
    UfdBuilder& HwModule(const std::string& text);
    UfdBuilder& FwVersion(const std::string& three);
    UfdBuilder& UpgradeVersion(const std::string& three);
    UfdBuilder& BlockSizeByte(uint8_t value);
    UfdBuilder& CodeSize(size_t bytes);
    UfdBuilder& Code(const std::vector<uint8_t>& bytes);

    // The whole file, header, code and checksum.
    std::vector<uint8_t> Bytes() const;
    // Writes Bytes() to path (created or truncated); false on any failure.
    bool WriteTo(const std::string& path) const;

    // The checksum that a file of these bytes must carry: the sum of its first
    // (size - 2) / 2 big-endian words, modulo 65536.
    static uint16_t ChecksumFor(const std::vector<uint8_t>& file);
    // Stores ChecksumFor(file) in the last two bytes of file (at least 2 bytes).
    static void SetChecksum(std::vector<uint8_t>& file);
    // Writes bytes to path (created or truncated); false on any failure.
    static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

private:
    std::string signature_ = "KVOR";
    std::string model_ = "QV-100";
    std::string hwModule_ = "IO8";
    std::string fwVersion_ = "V12";
    std::string upgradeVersion_ = "U01";
    uint8_t blockSizeByte_ = 1;
    std::vector<uint8_t> code_;
    bool codeGiven_ = false;
    size_t codeSize_ = 32;
};

}  // namespace quorvane::test
