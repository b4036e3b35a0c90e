#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimConfig.h"
#include "sim/SimImage.h"

namespace quorvane {

// What a generated upgrade file carries beside the identity of the module it is made for.
struct SimUpgradeFileLayout {
    // The file's firmware version, 3 characters; empty: the module's own version with its
    // last digit raised by one, so that the file is newer than what the module runs.
    std::string fwVersion;
    // Byte 33 of the header: the code travels in blocks of 16 times this many bytes.
    uint8_t blockSizeByte = 4;
    // Bytes of code. A count that is not a whole number of blocks leaves a remainder that a
    // transfer never sends.
    int codeBytes = 4096 + 24;
};

inline constexpr int kSimMaxGeneratedCode = 16 * 1024 * 1024;

// A valid upgrade file for module: signature, model and hardware module strings, firmware
// version, the module's own firmware upgrade version, block size, a code pattern of its own
// for each model and hardware module (so two kinds of module never get the same code), and
// the word checksum. Empty when the layout cannot be made (block size 0, code size out of range).
std::vector<uint8_t> MakeUpgradeFile(const SimModule& module, const SimUpgradeFileLayout& layout);

// The checksum a file of these bytes must carry in its last two bytes: the sum of its first
// (size - 2) / 2 big-endian words, modulo 65536.
uint16_t UpgradeFileChecksum(const std::vector<uint8_t>& file);
// Stores UpgradeFileChecksum(file) in the last two bytes of file (at least 2 bytes).
void SetUpgradeFileChecksum(std::vector<uint8_t>& file);

// A file name for the modules of one model and hardware module string: both in lower case,
// everything but letters, digits and '-' turned into '_', joined by '_', with ".ufd".
std::string UpgradeFileNameFor(const SimModule& module);

// Whether the header of file names the model and hardware module string of module (a file
// shorter than a header names nothing).
bool UpgradeFileIsFor(const std::vector<uint8_t>& file, const SimModule& module);

// What a module ended up with, against the file it was meant to get: true when the header and
// exactly the whole blocks of the file arrived unchanged; text says it in one line either way
// (fileName names the file in it).
bool ImageVerdict(const SimImage& image, const std::vector<uint8_t>& file,
                  const std::string& fileName, std::string* text);

// Reads a whole file; false on any error.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes bytes to path (created or truncated); false on any error.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quorvane
