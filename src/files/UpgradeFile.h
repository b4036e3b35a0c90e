#pragma once

#include <cstdint>

#include "files/FileRecord.h"

namespace quorvane {

// Layout of an upgrade file: a 64-byte header ("KVOR", model, hardware module, versions, block
// size byte, device part), the code, and a big-endian 16-bit word checksum in the last two bytes.
inline constexpr int kUfdHeaderSize = 64;
inline constexpr int kUfdBlockSizeOffset = 33;
// A file is sent as its header, then (size - 66) / B code packets of B = block size byte x 16
// bytes; the packet number is 16 bits wide.
inline constexpr int kUfdMinimumSendSize = 66;
inline constexpr int kUfdBlockUnit = 16;
inline constexpr int64_t kMaxCodePackets = 65536;

// The sum modulo 65536 of the first `words` big-endian 16-bit words of bytes; 0 for words <= 0.
uint16_t WordChecksum(const uint8_t* bytes, int words);

// For a record about to enter the file table (path and name set): opens the path for reading,
// takes size and modification time, and makes the record FileLoaded with no match uses and no
// contents. False when the path does not open as a regular file; the record must then not be
// counted. A file larger than a 32-bit size keeps INT32_MAX as its size (Load & Test refuses it).
bool ReadFileStatus(FileRecord& file);
// Why a file failed its header check or its full test.
enum class FileProblem {
    None,
    OpenFailed,        // the header could not be opened or read
    TooSmall,          // shorter than its header
    Corrupt,           // the header lacks the signature
    Failed,            // unreadable now, or its checksum or signature is wrong
    TooShortToSend,    // no room for the checksum after the header
    NoBlockSize,       // its block size byte is 0
    TooManyPackets,    // more code packets than a 16-bit packet number counts
    TooLarge,          // larger than a 32-bit size
    ChangedWhileRead,  // its size or modification time changed during the read
};

// Reads the 64-byte header and takes model, hardware module and versions from it. On failure
// says why; the record's state is not touched.
FileProblem CheckFileHeader(FileRecord& file);

enum class FileTestResult {
    Passed,        // FilePassed, contents hold the file
    HeaderFailed,  // the header check failed; the state is as it was
    Failed,        // FileFailed, contents released
};

struct FileTestOutcome {
    FileTestResult result = FileTestResult::Passed;
    FileProblem problem = FileProblem::None;  // None exactly when the file passed
};

// Load & Test of one record: the header check, then the whole file read and checked (checksum,
// signature, and whether it can be sent at all). Measures size and modification time anew, so
// that a file replaced since the record was made is taken as it is now.
FileTestOutcome TestFile(FileRecord& file);

// Block size B in bytes of a tested record (header byte 33 x 16); 0 without contents.
int BlockSizeOf(const FileRecord& file);
// Number of code packets (size - 66) / B of a tested record; 0 without contents.
int CodePacketCountOf(const FileRecord& file);

}  // namespace quorvane
