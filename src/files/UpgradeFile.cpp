#include "files/UpgradeFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/ReadOnlyFile.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kLoadingLine = 9100;
constexpr int kPassedLine = 9101;
constexpr int kFailedLine = 4098;
constexpr int kOpenErrorLine = 4147;
constexpr int kTooSmallLine = 4148;
constexpr int kCorruptLine = 4149;
constexpr int kOpenErrorBox = 4882;
constexpr int kCodedInvalidFile = 9102;
constexpr int kCodedTestFailed = 9103;
constexpr int kTooShortToSend = 9104;
constexpr int kNoBlockSize = 9105;
constexpr int kTooManyPackets = 9106;
constexpr int kTooLarge = 9107;
constexpr int kChangedWhileRead = 9108;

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

std::string WithName(int id, const FileRecord& file) {
    return FormatText(LoadString(id), file.name.c_str());
}

std::string Coded(int lineId, int code) {
    return FormatText(LoadString(lineId), code);
}

// Boxes carry their text without the status lines' "> ".
std::string BoxText(const std::string& line) {
    return line.rfind("> ", 0) == 0 ? line.substr(2) : line;
}

constexpr BoxStyle kErrorBox{BoxButtons::Ok, BoxIcon::Error, 0};

// The header check's failures: a status line in the advanced and standard dialogs, a coded line
// in the wizard whose code is the number of the detailed line.
void ReportHeaderFailure(int id, const FileRecord& file, DialogStyle style,
                         StatusReporter& reporter) {
    if (style == DialogStyle::Wizard) {
        reporter.AppendStatusLine(true, Coded(kCodedInvalidFile, id));
    } else {
        reporter.AppendStatusLine(true, WithName(id, file));
    }
}

// The full test's failures. The detailed text is "> File %s failed." for the failures of the
// file itself (it cannot be read, its checksum or signature is wrong) and a text of its own for
// a file that cannot be loaded or sent.
void ReportTestFailure(int id, const FileRecord& file, DialogStyle style,
                       StatusReporter& reporter) {
    switch (style) {
        case DialogStyle::Advanced:
            reporter.AppendStatusLine(true, WithName(id, file));
            break;
        case DialogStyle::Standard: {
            // The familiar failure keeps its box text as it has always read, prefix included.
            std::string text = WithName(id, file);
            reporter.ShowBox(id == kFailedLine ? text : BoxText(text), "", kErrorBox);
            break;
        }
        case DialogStyle::Wizard:
            reporter.AppendStatusLine(true, Coded(kCodedTestFailed, id));
            break;
    }
}

// The whole-file test after a passed header check: 0 when the file passed (its bytes are in
// contents), else the number of the text that says why it failed. size and modified are set to
// what was measured, whatever the outcome.
int TestWholeFile(FileRecord& file, std::vector<uint8_t>& buffer) {
    struct stat before {};
    ReadOnlyFile fd;
    if (!fd.Open(file.path, &before)) {
        return kFailedLine;
    }
    const int64_t length = before.st_size;
    file.size = ClampedSize(before.st_size);
    file.modified = before.st_mtim.tv_sec;
    // Refused before anything is read or allocated.
    if (length > INT32_MAX) {
        return kTooLarge;
    }
    uint8_t header[kUfdHeaderSize];
    if (length < kUfdHeaderSize || fd.ReadAt(header, kUfdHeaderSize, 0) != kUfdHeaderSize) {
        return kFailedLine;  // shrank since its header was checked
    }
    if (length < kUfdMinimumSendSize) {
        return kTooShortToSend;
    }
    const int64_t blockSize = int64_t{header[kUfdBlockSizeOffset]} * kUfdBlockUnit;
    if (blockSize == 0) {
        return kNoBlockSize;
    }
    if ((length - kUfdMinimumSendSize) / blockSize > kMaxCodePackets) {
        return kTooManyPackets;
    }
    try {
        buffer.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return kFailedLine;
    }
    const int64_t got = fd.ReadAt(buffer.data(), length, 0);
    if (got < 0) {
        return kFailedLine;
    }
    uint8_t extra = 0;
    struct stat after {};
    if (got != length || fd.ReadAt(&extra, 1, length) != 0 || fstat(fd.Fd(), &after) != 0 ||
        !SameModification(before, after)) {
        return kChangedWhileRead;
    }
    const auto words = static_cast<int>((length - 2) / 2);
    const bool checksumRight =
        BigEndianWord(buffer.data() + length - 2) == WordChecksum(buffer.data(), words);
    const bool signatureRight = std::memcmp(buffer.data(), kSignature, sizeof kSignature) == 0;
    return checksumRight && signatureRight ? 0 : kFailedLine;
}

}  // namespace

uint16_t WordChecksum(const uint8_t* bytes, int words) {
    if (bytes == nullptr || words <= 0) {
        return 0;
    }
    // A 16-bit accumulator wraps exactly as the checksum does, so the words only need their
    // bytes in big-endian order before the add. The inner loop has a fixed count so that g++
    // vectorises it at -O2, whose cost model refuses loops that would need a scalar epilogue:
    // files of many megabytes then check at nearly the memory's pace.
    constexpr size_t kWordsPerBlock = 2048;
    const auto count = static_cast<size_t>(words);
    const size_t blocks = count / kWordsPerBlock;
    uint16_t sum = 0;
    for (size_t block = 0; block < blocks; ++block) {
        const uint8_t* start = bytes + 2 * kWordsPerBlock * block;
        uint16_t part = 0;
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

void ReportFileStatusError(const FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    switch (style) {
        case DialogStyle::Advanced:
            reporter.AppendStatusLine(true, WithName(kOpenErrorLine, file));
            break;
        case DialogStyle::Standard:
            reporter.ShowBox(WithName(kOpenErrorBox, file), "", kErrorBox);
            break;
        case DialogStyle::Wizard:
            reporter.AppendStatusLine(true, Coded(kCodedInvalidFile, kOpenErrorBox));
            break;
    }
}

bool CheckFileHeader(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    struct stat status {};
    ReadOnlyFile fd;
    if (!fd.Open(file.path, &status)) {
        ReportHeaderFailure(kOpenErrorLine, file, style, reporter);
        return false;
    }
    uint8_t header[kUfdHeaderSize];
    const int64_t got = fd.ReadAt(header, kUfdHeaderSize, 0);
    if (got < 0) {
        ReportHeaderFailure(kOpenErrorLine, file, style, reporter);
        return false;
    }
    if (got < kUfdHeaderSize) {
        ReportHeaderFailure(kTooSmallLine, file, style, reporter);
        return false;
    }
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) {
        ReportHeaderFailure(kCorruptLine, file, style, reporter);
        return false;
    }
    file.SetHeaderFields(header);
    return true;
}

FileTestResult LoadAndTestFile(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    if (style != DialogStyle::Wizard) {
        reporter.AppendStatusLine(true, WithName(kLoadingLine, file));
    }
    if (!CheckFileHeader(file, style, reporter)) {
        return FileTestResult::HeaderFailed;
    }
    std::vector<uint8_t> buffer;
    const int failure = TestWholeFile(file, buffer);
    if (failure != 0) {
        file.state = FileFailed;
        file.ReleaseContents();
        ReportTestFailure(failure, file, style, reporter);
        return FileTestResult::Failed;
    }
    file.contents = std::move(buffer);
    // The header fields follow the bytes that will be sent, even if the file was replaced
    // between the header check and the read.
    file.SetHeaderFields(file.contents.data());
    file.state = FilePassed;
    if (style != DialogStyle::Wizard) {
        reporter.AppendStatusLine(true, WithName(kPassedLine, file));
    }
    return FileTestResult::Passed;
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
