#include "files/UpgradeFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/ReadOnlyFile.h"

namespace quorvane {

namespace {

constexpr char kSignature[4] = {'K', 'V', 'O', 'R'};

bool SameModification(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

int32_t ClampedSize(off_t length) {
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

uint16_t BigEndianWord(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The whole-file test after a passed header check: None when the file passed (its bytes are in
// buffer), else why it failed. size and modified are set to
// what was measured, whatever the outcome.
FileProblem TestWholeFile(FileRecord& file, std::vector<uint8_t>& buffer) {
    struct stat before {};
    ReadOnlyFile fd;
    if (!fd.Open(file.path, &before)) {
        return FileProblem::Failed;
    }
    const int64_t length = before.st_size;
    file.size = ClampedSize(before.st_size);
    file.modified = before.st_mtim.tv_sec;
    // Refused before anything is read or allocated.
    if (length > INT32_MAX) {
        return FileProblem::TooLarge;
    }
    uint8_t header[kUfdHeaderSize];
    if (length < kUfdHeaderSize || fd.ReadAt(header, kUfdHeaderSize, 0) != kUfdHeaderSize) {
        return FileProblem::Failed;  // shrank since its header was checked
    }
    if (length < kUfdMinimumSendSize) {
        return FileProblem::TooShortToSend;
    }
    const int64_t blockSize = int64_t{header[kUfdBlockSizeOffset]} * kUfdBlockUnit;
    if (blockSize == 0) {
        return FileProblem::NoBlockSize;
    }
    if ((length - kUfdMinimumSendSize) / blockSize > kMaxCodePackets) {
        return FileProblem::TooManyPackets;
    }
    try {
        buffer.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return FileProblem::Failed;
    }
    const int64_t got = fd.ReadAt(buffer.data(), length, 0);
    if (got < 0) {
        return FileProblem::Failed;
    }
    uint8_t extra = 0;
    struct stat after {};
    if (got != length || fd.ReadAt(&extra, 1, length) != 0 || fstat(fd.Fd(), &after) != 0 ||
        !SameModification(before, after)) {
        return FileProblem::ChangedWhileRead;
    }
    const auto words = static_cast<int>((length - 2) / 2);
    const bool checksumRight =
        BigEndianWord(buffer.data() + length - 2) == WordChecksum(buffer.data(), words);
    const bool signatureRight = std::memcmp(buffer.data(), kSignature, sizeof kSignature) == 0;
    return checksumRight && signatureRight ? FileProblem::None : FileProblem::Failed;
}

}  // namespace

// On x86-64 the checksum is built twice, for AVX2 and for the baseline, and the loader picks
// the one this processor runs: the wider vectors keep a check of many megabytes at the memory's
// pace. Elsewhere, and in sanitizer builds (see src/CMakeLists.txt), it is built once.
#if defined(QUORVANE_VECTOR_CLONES) && defined(__x86_64__) && defined(__GNUC__)
#define QUORVANE_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QUORVANE_WIDEST_VECTORS
#endif

QUORVANE_WIDEST_VECTORS uint16_t WordChecksum(const uint8_t* bytes, int words) {
    if (bytes == nullptr || words <= 0) {
        return 0;
    }
    // A 16-bit accumulator wraps exactly as the checksum does, so the words only need their
    // bytes in big-endian order before the add. The inner loop has a fixed count so that g++
    // vectorises it at -O2, whose cost model refuses loops that would need a scalar epilogue,
    // and is unrolled so that several loads are under way at once, as in the C library's own
    // passes over memory.
    constexpr size_t kWordsPerBlock = 2048;
    const auto count = static_cast<size_t>(words);
    const size_t blocks = count / kWordsPerBlock;
    uint16_t sum = 0;
    for (size_t block = 0; block < blocks; ++block) {
        const uint8_t* start = bytes + 2 * kWordsPerBlock * block;
        uint16_t part = 0;
#pragma GCC unroll 4
        for (size_t i = 0; i < kWordsPerBlock; ++i) {
            uint16_t word = 0;
            std::memcpy(&word, start + 2 * i, sizeof word);
            if constexpr (std::endian::native == std::endian::little) {
                word = static_cast<uint16_t>((word << 8) | (word >> 8));
            }
            part = static_cast<uint16_t>(part + word);
        }
        sum = static_cast<uint16_t>(sum + part);
    }
    for (size_t i = blocks * kWordsPerBlock; i < count; ++i) {
        sum = static_cast<uint16_t>(sum + BigEndianWord(bytes + 2 * i));
    }
    return sum;
}

bool ReadFileStatus(FileRecord& file) {
    struct stat status {};
    ReadOnlyFile fd;
    if (!fd.Open(file.path, &status)) {
        return false;
    }
    file.modified = status.st_mtim.tv_sec;
    file.size = ClampedSize(status.st_size);
    file.state = FileLoaded;
    file.matchUses = 0;
    file.ReleaseContents();
    return true;
}

FileProblem CheckFileHeader(FileRecord& file) {
    struct stat status {};
    ReadOnlyFile fd;
    if (!fd.Open(file.path, &status)) {
        return FileProblem::OpenFailed;
    }
    uint8_t header[kUfdHeaderSize];
    const int64_t got = fd.ReadAt(header, kUfdHeaderSize, 0);
    if (got < 0) {
        return FileProblem::OpenFailed;
    }
    if (got < kUfdHeaderSize) {
        return FileProblem::TooSmall;
    }
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) {
        return FileProblem::Corrupt;
    }
    file.SetHeaderFields(header);
    return FileProblem::None;
}

FileTestOutcome TestFile(FileRecord& file) {
    const FileProblem headerProblem = CheckFileHeader(file);
    if (headerProblem != FileProblem::None) {
        return {FileTestResult::HeaderFailed, headerProblem};
    }
    std::vector<uint8_t> buffer;
    const FileProblem problem = TestWholeFile(file, buffer);
    if (problem != FileProblem::None) {
        file.state = FileFailed;
        file.ReleaseContents();
        return {FileTestResult::Failed, problem};
    }
    file.contents = std::move(buffer);
    // The header fields follow the bytes that will be sent, even if the file was replaced
    // between the header check and the read.
    file.SetHeaderFields(file.contents.data());
    file.state = FilePassed;
    return {FileTestResult::Passed, FileProblem::None};
}

int BlockSizeOf(const FileRecord& file) {
    if (file.contents.size() < static_cast<size_t>(kUfdHeaderSize)) {
        return 0;
    }
    return file.contents[kUfdBlockSizeOffset] * kUfdBlockUnit;
}

int CodePacketCountOf(const FileRecord& file) {
    const int blockSize = BlockSizeOf(file);
    if (blockSize == 0 || file.size < kUfdMinimumSendSize) {
        return 0;
    }
    return (file.size - kUfdMinimumSendSize) / blockSize;
}

}  // namespace quorvane
