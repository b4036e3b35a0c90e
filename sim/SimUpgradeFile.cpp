/*
 * Generates upgrade files for simulated modules and judges what a module received. MakeUpgradeFile
 * fills a header, a repeatable code pattern and a checksum; UpgradeFileIsFor reads the identity
 * fields back from the same offsets, and ImageVerdict compares an assembled image with the file.
 * The functions share no state, only this header layout, so a changed offset affects writing and
 * checking alike.
 */
#include "sim/SimUpgradeFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quorvane {

namespace {

// The fields lie end to end (4 + 16 = 20, 20 + 7 = 27), so a text longer than its width would run
// into the next one.
constexpr size_t kModelOffset = 4;
constexpr size_t kModelWidth = 16;
constexpr size_t kHardwareOffset = 20;
constexpr size_t kHardwareWidth = 7;
constexpr size_t kVersionOffset = 27;
constexpr size_t kUpgradeVersionOffset = 30;
constexpr size_t kBlockSizeOffset = 33;
constexpr size_t kChecksumBytes = 2;

// Cuts text to the field and writes no terminator: a shorter text ends at the zeros already in the
// file, a full-width one at the field's edge.
void PutText(std::vector<uint8_t>& file, size_t offset, size_t width, const std::string& text) {
    const size_t n = std::min(width, text.size());
    std::copy_n(text.begin(), n, file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A header text field up to its first NUL.
std::string FieldText(const std::vector<uint8_t>& file, size_t offset, size_t width) {
    std::string text;
    for (size_t i = offset; i < offset + width && file[i] != 0; ++i) {
        text.push_back(static_cast<char>(file[i]));
    }
    return text;
}

// The module's version raised by one in its last digit, carrying into the one before.
std::string NextVersion(const std::string& version) {
    std::string next = version.substr(0, 3);
    next.resize(3, '0');
    // "129" turns its 9 into 0 and carries, giving "130". A short "1" is first padded to "100" and
    // becomes "101". The first character is never touched.
    for (size_t i = 2; i >= 1; --i) {
        if (next[i] >= '0' && next[i] < '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    return next;
}

// FNV-1a over the module's kind: the seed of its code pattern.
uint32_t PatternSeed(const SimModule& module) {
    uint32_t hash = 2166136261u;
    // The slash keeps "AB" with "C" apart from "A" with "BC".
    for (char c : module.model + "/" + module.hardware) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return hash;
}

// Text beyond 511 characters is cut. The arguments go to snprintf as they are, so strings must be
// passed as char pointers.
std::string Format(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

uint16_t UpgradeFileChecksum(const std::vector<uint8_t>& file) {
    uint32_t sum = 0;
    // The size check avoids unsigned underflow. With an odd size the byte before the checksum is
    // not summed: 7 bytes give (7 - 2) / 2 = 2 words, leaving out byte 4.
    const size_t words = file.size() < kChecksumBytes ? 0 : (file.size() - kChecksumBytes) / 2;
    for (size_t i = 0; i < words; ++i) {
        // Wrapping at 32 bits does no harm, as only the low 16 are kept: 0x1234 + 0xF000 = 0x10234
        // yields 0x0234.
        sum += static_cast<uint32_t>((file[2 * i] << 8) | file[2 * i + 1]);
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void SetUpgradeFileChecksum(std::vector<uint8_t>& file) {
    const uint16_t checksum = UpgradeFileChecksum(file);
    file[file.size() - 2] = static_cast<uint8_t>(checksum >> 8);
    file[file.size() - 1] = static_cast<uint8_t>(checksum & 0xFF);
}

std::vector<uint8_t> MakeUpgradeFile(const SimModule& module, const SimUpgradeFileLayout& layout) {
    if (layout.blockSizeByte == 0 || layout.codeBytes < 0 ||
        layout.codeBytes > kSimMaxGeneratedCode) {
        return {};
    }
    const size_t header = static_cast<size_t>(SimImage::kHeaderLength);
    std::vector<uint8_t> file(header + static_cast<size_t>(layout.codeBytes) + kChecksumBytes, 0);
    PutText(file, 0, 4, "KVOR");
    PutText(file, kModelOffset, kModelWidth, module.model);
    PutText(file, kHardwareOffset, kHardwareWidth, module.hardware);
    PutText(file, kVersionOffset, 3,
            layout.fwVersion.empty() ? NextVersion(module.version) : layout.fwVersion);
    PutText(file, kUpgradeVersionOffset, 3, module.upgradeVersion.substr(0, 3));
    file[kBlockSizeOffset] = layout.blockSizeByte;
    // The device's own part of the header travels unchanged; a pattern shows that it does.
    for (size_t i = kBlockSizeOffset + 1; i < header; ++i) {
        file[i] = static_cast<uint8_t>(0xA0 + i);
    }
    uint32_t state = PatternSeed(module);
    for (size_t i = header; i < file.size() - kChecksumBytes; ++i) {
        // A linear congruential step modulo 2^32. The top byte is used because the low bits of
        // such a generator repeat after short periods. The same module always gets the same bytes.
        state = state * 1664525u + 1013904223u;
        file[i] = static_cast<uint8_t>(state >> 24);
    }
    // Must stay last, since the sum covers everything written above.
    SetUpgradeFileChecksum(file);
    return file;
}

std::string UpgradeFileNameFor(const SimModule& module) {
    auto part = [](const std::string& text) {
        std::string name;
        for (char c : text) {
            // isalnum and tolower are undefined for negative values, which a plain char may hold.
            const auto byte = static_cast<unsigned char>(c);
            name.push_back(
                std::isalnum(byte) != 0 || c == '-' ? static_cast<char>(std::tolower(byte)) : '_');
        }
        return name.empty() ? std::string("none") : name;
    };
    // Model "KV-20 B" without a hardware string gives "kv-20_b_none.ufd". Different strings can
    // share a name ("A.1" and "A_1"), so the header decides whom a file is for.
    return part(module.model) + "_" + part(module.hardware) + ".ufd";
}

bool UpgradeFileIsFor(const std::vector<uint8_t>& file, const SimModule& module) {
    if (file.size() < static_cast<size_t>(SimImage::kHeaderLength)) {
        return false;
    }
    // The module's strings are cut as PutText cut them; otherwise one longer than its field would
    // never match.
    return FieldText(file, kModelOffset, kModelWidth) == module.model.substr(0, kModelWidth) &&
           FieldText(file, kHardwareOffset, kHardwareWidth) ==
               module.hardware.substr(0, kHardwareWidth);
}

bool ImageVerdict(const SimImage& image, const std::vector<uint8_t>& file,
                  const std::string& fileName, std::string* text) {
    const char* name = fileName.c_str();
    const size_t header = static_cast<size_t>(SimImage::kHeaderLength);
    // Also guards the code below: the subtraction cannot underflow and the block size is not 0
    // when divided by.
    if (file.size() < header + kChecksumBytes || file[kBlockSizeOffset] == 0) {
        *text = Format("FAILED: %s is no upgrade file", name);
        return false;
    }
    if (!image.HasHeader()) {
        *text = "not upgraded: no header arrived";
        return false;
    }
    const size_t block = static_cast<size_t>(file[kBlockSizeOffset]) * 16;
    const size_t codeBytes = file.size() - header - kChecksumBytes;
    // With a size byte of 4 a block is 64 bytes, so 4120 code bytes make 64 blocks and leave 24
    // unsent.
    const size_t packets = codeBytes / block;
    if (image.Matches(file)) {
        const size_t unsent = codeBytes % block;
        *text = unsent == 0
                    ? Format("OK: the image equals %s (header and %zu blocks of %zu bytes)", name,
                             packets, block)
                    : Format(
                          "OK: the image equals %s (header and %zu blocks of %zu bytes; the "
                          "last %zu code bytes are never sent)",
                          name, packets, block, unsent);
        return true;
    }
    if (!std::equal(image.Header().begin(), image.Header().end(), file.begin())) {
        *text = Format("FAILED: the header differs from that of %s", name);
    } else if (image.Refused() != 0) {
        *text =
            Format("FAILED: %d code packets did not fit the image of %s", image.Refused(), name);
    } else if (static_cast<size_t>(image.Blocks()) != packets ||
               image.Code().size() != packets * block) {
        *text = Format("FAILED: %d of the %zu blocks of %s arrived (%zu bytes of code assembled)",
                       image.Blocks(), packets, name, image.Code().size());
    } else {
        // Both sides hold at least packets * block bytes here, so the comparison stays inside the
        // file. The offset reported counts from the first code byte, not from the start of the
        // file.
        const auto differs = std::mismatch(image.Code().begin(), image.Code().end(),
                                           file.begin() + static_cast<std::ptrdiff_t>(header));
        *text = Format("FAILED: the code differs from that of %s at code byte %td", name,
                       differs.first - image.Code().begin());
    }
    return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Stops above 32 MiB. After a failure here or in a read, bytes keeps the part read so far.
        if (bytes->size() + n > static_cast<size_t>(kSimMaxGeneratedCode) * 2) {
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    ok = ok && std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so the file is closed even after a failed write; its result counts because
    // buffered data may only fail when flushed.
    return std::fclose(f) == 0 && written;
}

}  // namespace quorvane
