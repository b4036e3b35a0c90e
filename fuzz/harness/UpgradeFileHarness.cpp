/*
 * Writes the input to a scratch file and puts it through the header check, the full load and test,
 * and a run over a two-entry table, once for each dialog style. The three steps share the file on
 * disk and the style's reporter, but each starts from fresh records, so one step's state can't
 * leak into the next. Their outcomes are then compared with one another, and the tested records
 * are checked for what a sender relies on.
 */
#include <cstring>
#include <memory>

#include "files/LoadAndTest.h"
#include "files/UpgradeFile.h"
#include "harness/Harnesses.h"
#include "support/FuzzCheck.h"
#include "support/RecordingReporter.h"
#include "support/ScratchDir.h"
#include "support/WordedFileSteps.h"

namespace quorvane::fuzz {

namespace {

using test::CheckFileHeader;
using test::LoadAndTest;
using test::LoadAndTestFile;
constexpr const char* kFileName = "fuzz.ufd";

template <size_t N>
bool Terminated(const char (&text)[N]) {
    // The search is bounded by the array's size, so a text without a terminator fails the check
    // instead of being read past its end.
    return std::memchr(text, '\0', N) != nullptr;
}

// What a record may look like after Load & Test: a passed file is whole in memory and can be
// sent packet by packet without reading past its contents; any other holds no contents.
void CheckRecord(const FileRecord& file, size_t size) {
    FUZZ_CHECK(Terminated(file.model) && Terminated(file.hwModule) && Terminated(file.fwVersion) &&
               Terminated(file.upgradeVersion));
    if (!file.IsTested()) {
        FUZZ_CHECK(file.contents.empty());
        return;
    }
    FUZZ_CHECK(file.state == FilePassed);
    FUZZ_CHECK(file.contents.size() == size && static_cast<size_t>(file.size) == size);
    FUZZ_CHECK(size >= static_cast<size_t>(kUfdMinimumSendSize));
    FUZZ_CHECK(std::memcmp(file.contents.data(), "KVOR", 4) == 0);
    const int64_t blockSize = BlockSizeOf(file);
    const int64_t packets = CodePacketCountOf(file);
    FUZZ_CHECK(blockSize > 0 && packets >= 0 && packets <= kMaxCodePackets);
    // Computed in 64 bits, so a large block size can't overflow the product and slip under the
    // file size.
    FUZZ_CHECK(kUfdHeaderSize + packets * blockSize <= static_cast<int64_t>(size));
    // The last two bytes hold the checksum, high byte first, over the words before them: a
    // 100-byte file has 49 words.
    const uint8_t* tail = file.contents.data() + size - 2;
    FUZZ_CHECK(((tail[0] << 8) | tail[1]) ==
               WordChecksum(file.contents.data(), static_cast<int>((size - 2) / 2)));
}

// The scratch file must already be written, since a failed status read aborts.
FileRecord FreshRecord() {
    FileRecord file;
    file.name = kFileName;
    file.path = ScratchDir::PathOf(kFileName);
    FUZZ_CHECK(ReadFileStatus(file));
    return file;
}

}  // namespace

void RunUpgradeFile(const uint8_t* data, size_t size) {
    ScratchDir::Write(kFileName, data, size);
    for (const DialogStyle style :
         {DialogStyle::Advanced, DialogStyle::Standard, DialogStyle::Wizard}) {
        test::RecordingReporter reporter;
        FileRecord header = FreshRecord();
        const bool headerPassed = CheckFileHeader(header, style, reporter);
        FUZZ_CHECK(header.state == FileLoaded && header.contents.empty());

        FileRecord tested = FreshRecord();
        const FileTestResult result = LoadAndTestFile(tested, style, reporter);
        FUZZ_CHECK((result == FileTestResult::HeaderFailed) == !headerPassed);
        FUZZ_CHECK((result == FileTestResult::Passed) == tested.IsTested());
        // This holds one way only: a Failed result requires FileFailed.
        FUZZ_CHECK(result != FileTestResult::Failed || tested.state == FileFailed);
        CheckRecord(tested, size);

        // The table run: the same file twice, the second already failed once.
        auto files = std::make_unique<FileTable>();
        files->Add(FreshRecord());
        FileRecord failed = FreshRecord();
        failed.state = FileFailed;
        files->Add(failed);
        const bool allPassed = LoadAndTest(*files, style, reporter);
        for (int i = 0; i < files->count; ++i) {
            CheckRecord((*files)[i], size);
        }
        // Both entries name the same file, so under Advanced the earlier FileFailed state must not
        // change the verdict.
        if (style == DialogStyle::Advanced) {
            FUZZ_CHECK(allPassed == (result == FileTestResult::Passed));
        }
    }
}

}  // namespace quorvane::fuzz
