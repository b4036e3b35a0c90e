#include "files/UpgradeFile.h"

#include "support/WordedFileSteps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

using test::CheckFileHeader;
using test::LoadAndTestFile;
using test::RecordingReporter;
using test::ReportFileStatusError;
using test::UfdBuilder;

// A scratch directory of its own per test, removed afterwards.
class UpgradeFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without its
    // directory.
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }
    std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }
    // Sets the name and the path and leaves the other fields at their defaults; the file itself
    // need not exist, which the tests of missing files rely on.
    FileRecord RecordFor(const std::string& name) const {
        FileRecord file;
        file.name = name;
        file.path = PathOf(name);
        return file;
    }

    test::TempDir dir_{"quorvane-ufd"};
};

// The count is in 16-bit words, not bytes, and is signed so that a negative count can be tried.
struct ChecksumCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int words;
    uint16_t expected;
};

TEST(WordChecksumTest, SumsBigEndianWordsModulo65536) {
    // Zero and negative counts give 0 although the buffer holds data. In the last case 3 x 65535 +
    // 4 = 196609, which is 3 x 65536 + 1, so 1 is left.
    const std::vector<ChecksumCase> cases = {
        {"no words", {0x12, 0x34}, 0, 0},
        {"negative count", {0x12, 0x34}, -3, 0},
        {"one word is read most significant byte first", {0x01, 0x02}, 1, 0x0102},
        {"only the counted words enter the sum", {0x00, 0x01, 0x00, 0x02, 0x7F, 0x00}, 2, 3},
        // 0xFFFF + 0x0006 = 65541: the sum wraps and carries 5.
        {"wraps at 65536", {0xFF, 0xFF, 0x00, 0x06}, 2, 5},
        {"wraps more than once", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04}, 4, 1},
    };
    for (const ChecksumCase& c : cases) {
        EXPECT_EQ(WordChecksum(c.bytes.data(), c.words), c.expected) << c.what;
    }
}

// The sum is taken several words at a time; every length around those groups, from any
// address, with bytes that fill the partial sums fastest (0xFF) or at random, must give the
// word-by-word sum.
TEST(WordChecksumTest, LongBuffersGiveTheWordByWordSum) {
    const auto wordByWord = [](const uint8_t* bytes, int words) {
        uint32_t sum = 0;
        for (int i = 0; i < words; ++i) {
            sum += static_cast<uint32_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        }
        return static_cast<uint16_t>(sum);
    };
    std::vector<uint8_t> full(9000, 0xFF);
    std::vector<uint8_t> mixed(9000);
    uint32_t state = 12345;
    for (uint8_t& byte : mixed) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    for (const std::vector<uint8_t>* bytes : {&full, &mixed}) {
        for (int words : {1, 3, 4, 5, 7, 127, 128, 129, 1023, 1024, 1025, 1027, 2048, 4095, 4097}) {
            for (int offset : {0, 1, 3}) {
                const uint8_t* start = bytes->data() + offset;
                EXPECT_EQ(WordChecksum(start, words), wordByWord(start, words))
                    << words << " words from offset " << offset
                    << (bytes == &full ? " of 0xFF" : " of mixed bytes");
            }
        }
    }
}

TEST(WordChecksumTest, ASixtyFourByteFileIsCoveredByThirtyOneWords) {
    // A 64-byte file carries its checksum in bytes 62-63, over the 31 words before it.
    std::vector<uint8_t> file = UfdBuilder().CodeSize(0).Bytes();
    // With no code the builder makes 64 + 2 = 66 bytes. The cut to 64 drops the stored checksum,
    // so it has to be set again over the shorter file.
    file.resize(64);
    UfdBuilder::SetChecksum(file);
    const uint16_t stored = static_cast<uint16_t>((file[62] << 8) | file[63]);
    EXPECT_EQ(WordChecksum(file.data(), (64 - 2) / 2), stored);
    // A 32nd word would take in the checksum itself. The sum would then be twice the stored value
    // modulo 65536, which equals the stored value only if that is 0.
    EXPECT_NE(WordChecksum(file.data(), 32), stored);
}

TEST_F(UpgradeFileTest, ReadFileStatusTakesSizeAndTimeOfARegularFile) {
    ASSERT_TRUE(UfdBuilder().CodeSize(100).WriteTo(PathOf("a.ufd")));
    struct stat status {};
    ASSERT_EQ(stat(PathOf("a.ufd").c_str(), &status), 0);

    FileRecord file = RecordFor("a.ufd");
    // Leftovers of an earlier load: the status read must clear them, so that old contents, an old
    // state or an old use count do not stay with a newly read size.
    file.state = FileFailed;
    file.matchUses = 3;
    file.contents = {1, 2, 3};
    ASSERT_TRUE(ReadFileStatus(file));
    // 64 header bytes, 100 code bytes and 2 checksum bytes.
    EXPECT_EQ(file.size, 166);
    EXPECT_EQ(file.modified, status.st_mtim.tv_sec);
    EXPECT_EQ(file.state, FileLoaded);
    EXPECT_EQ(file.matchUses, 0);
    EXPECT_TRUE(file.contents.empty());
}

TEST_F(UpgradeFileTest, ReadFileStatusRefusesWhatIsNoRegularFile) {
    std::filesystem::create_directory(PathOf("dir.ufd"));
    ASSERT_EQ(mkfifo(PathOf("fifo.ufd").c_str(), 0600), 0);
    // The FIFO has no writer: opening it must neither wait nor succeed.
    for (const char* name : {"missing.ufd", "dir.ufd", "fifo.ufd"}) {
        FileRecord file = RecordFor(name);
        EXPECT_FALSE(ReadFileStatus(file)) << name;
    }
    // /dev/null exists and opens without trouble, so this refusal has to come from the file type.
    FileRecord device;
    device.name = "null";
    device.path = "/dev/null";
    EXPECT_FALSE(ReadFileStatus(device));
}

TEST_F(UpgradeFileTest, ReadFileStatusErrorIsReportedInTheDialogsStyle) {
    FileRecord file = RecordFor("gone.ufd");
    RecordingReporter advanced, standard, wizard;
    ReportFileStatusError(file, DialogStyle::Advanced, advanced);
    ReportFileStatusError(file, DialogStyle::Standard, standard);
    ReportFileStatusError(file, DialogStyle::Wizard, wizard);

    // Advanced and Wizard write one logged line, Standard shows a box. The Wizard text names
    // neither the file nor the cause; its code 4882 tells this failure from the header check's
    // 4147 to 4149.
    EXPECT_EQ(advanced.Events(), std::vector<std::string>{"line: > File gone.ufd open error"});
    EXPECT_EQ(advanced.LoggedTexts().size(), 1u);
    ASSERT_EQ(standard.Boxes().size(), 1u);
    EXPECT_EQ(standard.Events(), std::vector<std::string>{"box: File gone.ufd open error"});
    EXPECT_EQ(standard.Boxes()[0].style.icon, BoxIcon::Error);
    EXPECT_EQ(standard.Boxes()[0].style.buttons, BoxButtons::Ok);
    EXPECT_EQ(wizard.Events(),
              std::vector<std::string>{"line: > Invalid file, please download a valid upgrade "
                                       "file and try again (code: 4882)"});
    EXPECT_EQ(wizard.LoggedTexts().size(), 1u);
}

// One state of the file on disk with its expected outcome. Advanced and Standard share
// advancedLine, as the header check writes a line and shows no box in either style.
struct HeaderCase {
    const char* what;
    std::vector<uint8_t> bytes;  // written to the file unless it is a directory or missing
    enum { Write, Directory, Missing } kind;
    const char* advancedLine;  // "" when the check passes
    int wizardCode;
};

std::vector<uint8_t> WithSignature(const char* four) {
    return UfdBuilder().Signature(four).Bytes();
}

TEST_F(UpgradeFileTest, HeaderCheckFailuresAndTheirMessages) {
    // One byte short of the 64-byte header. The signature is right, so the size has to be what
    // fails.
    std::vector<uint8_t> sixtyThree = UfdBuilder().Bytes();
    sixtyThree.resize(63);
    std::vector<uint8_t> binary(4096);
    for (size_t i = 0; i < binary.size(); ++i) {
        // Gives the same bytes in each run. Byte 0 is 17, not the 'K' of the signature, so this
        // file is long enough but must be called corrupt.
        binary[i] = static_cast<uint8_t>((i * 131 + 17) ^ (i >> 3));
    }
    const std::vector<HeaderCase> cases = {
        {"missing file", {}, HeaderCase::Missing, "> File x.ufd open error", 4147},
        {"directory", {}, HeaderCase::Directory, "> File x.ufd open error", 4147},
        {"empty", {}, HeaderCase::Write, "> File x.ufd is too small", 4148},
        {"63 bytes with a right signature", sixtyThree, HeaderCase::Write,
         "> File x.ufd is too small", 4148},
        {"lower-case signature", WithSignature("kvor"), HeaderCase::Write, "> File x.ufd corrupt",
         4149},
        {"one byte of the signature wrong", WithSignature("KVOX"), HeaderCase::Write,
         "> File x.ufd corrupt", 4149},
        {"binary noise", binary, HeaderCase::Write, "> File x.ufd corrupt", 4149},
        {"a good header", UfdBuilder().Bytes(), HeaderCase::Write, "", 0},
    };
    for (const HeaderCase& c : cases) {
        for (DialogStyle style :
             {DialogStyle::Advanced, DialogStyle::Standard, DialogStyle::Wizard}) {
            // The path may hold a directory from the case before, which a plain file write could
            // not replace. For the Missing kind this removal is the whole setup.
            std::filesystem::remove_all(PathOf("x.ufd"));
            if (c.kind == HeaderCase::Write) {
                ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("x.ufd"), c.bytes));
            } else if (c.kind == HeaderCase::Directory) {
                std::filesystem::create_directory(PathOf("x.ufd"));
            }
            FileRecord file = RecordFor("x.ufd");
            // A value that the record would not have by itself, so that a check which writes the
            // state is noticed.
            file.state = FileFailed;
            RecordingReporter reporter;
            const bool passed = CheckFileHeader(file, style, reporter);
            const bool shouldPass = std::string(c.advancedLine).empty();
            EXPECT_EQ(passed, shouldPass) << c.what;
            EXPECT_EQ(file.state, FileFailed) << c.what << ": the check leaves the state alone";
            EXPECT_TRUE(reporter.Boxes().empty()) << c.what;
            if (shouldPass) {
                EXPECT_TRUE(reporter.Lines().empty()) << c.what;
                continue;
            }
            const std::string expected =
                style == DialogStyle::Wizard
                    ? "> Invalid file, please download a valid upgrade file and try again "
                      "(code: " +
                          std::to_string(c.wizardCode) + ")"
                    : std::string(c.advancedLine);
            // Fatal, because the next lines read element 0.
            ASSERT_EQ(reporter.Lines().size(), 1u) << c.what;
            EXPECT_EQ(reporter.Lines()[0].text, expected) << c.what;
            EXPECT_TRUE(reporter.Lines()[0].log) << c.what;
            EXPECT_EQ(file.model[0], '\0') << c.what << ": nothing taken from a failed header";
        }
    }
}

TEST_F(UpgradeFileTest, HeaderCheckFailsOnAnUnreadableFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their permissions";
    }
    ASSERT_TRUE(UfdBuilder().WriteTo(PathOf("x.ufd")));
    // A file of mode 0 can still be found by stat but not opened, so ReadFileStatus has to try the
    // open to fail here.
    ASSERT_EQ(chmod(PathOf("x.ufd").c_str(), 0), 0);
    FileRecord file = RecordFor("x.ufd");
    RecordingReporter reporter;
    EXPECT_FALSE(ReadFileStatus(file));
    EXPECT_FALSE(CheckFileHeader(file, DialogStyle::Advanced, reporter));
    EXPECT_EQ(reporter.Texts(), std::vector<std::string>{"> File x.ufd open error"});
}

TEST_F(UpgradeFileTest, HeaderFieldsAreTakenUpToTheirWidth) {
    // A model of exactly 16 characters and a hardware module of exactly 7 have no NUL in the
    // file: the next field must not run into them.
    ASSERT_TRUE(UfdBuilder()
                    .Model("ABCDEFGHIJKLMNOP")
                    .HwModule("HWMOD77")
                    .FwVersion("A35")
                    .UpgradeVersion("B07")
                    .WriteTo(PathOf("x.ufd")));
    FileRecord file = RecordFor("x.ufd");
    // The header check must keep these two values, which are put in before it runs.
    std::strcpy(file.fwRelease, "R105");
    file.releaseFlag = 1;
    RecordingReporter reporter;
    ASSERT_TRUE(CheckFileHeader(file, DialogStyle::Advanced, reporter));
    EXPECT_STREQ(file.model, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(file.hwModule, "HWMOD77");
    EXPECT_STREQ(file.fwVersion, "A35");
    EXPECT_STREQ(file.upgradeVersion, "B07");
    EXPECT_STREQ(file.fwRelease, "R105") << "release texts are the worksheet's";
    EXPECT_STREQ(file.upgradeRelease, "R000");
    EXPECT_EQ(file.releaseFlag, 1);

    // The same record again with shorter texts: "M1" must replace the 16 characters whole, with
    // nothing of the old model behind it.
    ASSERT_TRUE(UfdBuilder().Model("M1").HwModule("").WriteTo(PathOf("x.ufd")));
    ASSERT_TRUE(CheckFileHeader(file, DialogStyle::Advanced, reporter));
    EXPECT_STREQ(file.model, "M1");
    EXPECT_STREQ(file.hwModule, "");
}

TEST_F(UpgradeFileTest, OddSizeLeavesTheByteBeforeTheChecksumOutOfTheSum) {
    // 64 + 33 + 2 = 99 bytes: 48 words are summed, byte 96 stands alone before the checksum.
    std::vector<uint8_t> bytes = UfdBuilder().CodeSize(33).Bytes();
    ASSERT_EQ(bytes.size(), 99u);
    struct Change {
        size_t offset;
        bool stillPasses;
    };
    // The 48 words cover bytes 0 to 95, and bytes 97 and 98 hold the checksum. Byte 95 is the low
    // half of the last word, so changing it moves the sum; byte 96 is in neither, so the file
    // still passes.
    for (const Change& change : {Change{96, true}, Change{95, false}}) {
        std::vector<uint8_t> changed = bytes;
        changed[change.offset] ^= 0x5A;
        ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("odd.ufd"), changed));
        FileRecord file = RecordFor("odd.ufd");
        ASSERT_TRUE(ReadFileStatus(file));
        RecordingReporter reporter;
        const FileTestResult result = LoadAndTestFile(file, DialogStyle::Advanced, reporter);
        EXPECT_EQ(result, change.stillPasses ? FileTestResult::Passed : FileTestResult::Failed)
            << "byte " << change.offset;
    }
}

TEST_F(UpgradeFileTest, BlockSizeAndPacketCountOfATestedFile) {
    struct Case {
        uint8_t blockByte;
        size_t codeSize;
        int blockSize;
        int packets;
    };
    // The block size is the header byte times 16, and the packet count is the code size divided by
    // it, rounded down: byte 2 gives 32, and 100 / 32 gives 3.
    const std::vector<Case> cases = {
        {1, 0, 16, 0},         // header and checksum only
        {1, 15, 16, 0},        // less than one block
        {2, 100, 32, 3},       // the remainder of 4 bytes is not sent
        {255, 4080, 4080, 1},  // the largest block
        {1, 16 * 4, 16, 4},    // whole blocks
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            UfdBuilder().BlockSizeByte(c.blockByte).CodeSize(c.codeSize).WriteTo(PathOf("b.ufd")));
        FileRecord file = RecordFor("b.ufd");
        ASSERT_TRUE(ReadFileStatus(file));
        RecordingReporter reporter;
        ASSERT_EQ(LoadAndTestFile(file, DialogStyle::Advanced, reporter), FileTestResult::Passed)
            << int{c.blockByte} << "/" << c.codeSize;
        EXPECT_EQ(BlockSizeOf(file), c.blockSize);
        EXPECT_EQ(CodePacketCountOf(file), c.packets) << int{c.blockByte} << "/" << c.codeSize;
    }
    // A size alone is not enough. This record has no loaded contents to take a block size from, so
    // both functions must return 0, and the count must not divide by that 0.
    FileRecord untested = RecordFor("b.ufd");
    untested.size = 1000;
    EXPECT_EQ(BlockSizeOf(untested), 0);
    EXPECT_EQ(CodePacketCountOf(untested), 0);
}

}  // namespace
}  // namespace quorvane
