/*
 * Runs LoadAndTest on real files in a scratch directory and compares what it reports, what it
 * returns and how it leaves the records. A test writes files, lists them in a FileTable, runs one
 * dialog style against a RecordingReporter, and reads the recorded lines and boxes back. The first
 * test takes a single file through a table of good and bad contents in all three styles. The later
 * ones use several files to pin down where each style stops, which states a second run skips, and
 * what counts when the disk changes after the record was made.
 */
#include "files/LoadAndTest.h"

#include "support/WordedFileSteps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/UpgradeFile.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

using test::LoadAndTest;
using test::RecordingReporter;
using test::UfdBuilder;
using Events = std::vector<std::string>;

// The single-file test runs each of its cases once per style listed here, so a style left out of
// this array would lose that coverage without any test failing.
constexpr DialogStyle kStyles[] = {DialogStyle::Advanced, DialogStyle::Standard,
                                   DialogStyle::Wizard};

const char* StyleName(DialogStyle style) {
    switch (style) {
        case DialogStyle::Advanced:
            return "advanced";
        case DialogStyle::Standard:
            return "standard";
        case DialogStyle::Wizard:
            return "wizard";
    }
    return "?";
}

// The advanced and standard dialogs announce a file with this line before its outcome; the wizard
// cases expect no such line.
std::string Loading(const std::string& name) {
    return "line: > Loading & Testing file " + name;
}
std::string Passed(const std::string& name) {
    return "line: > File " + name + " passed";
}
// The "line: " prefix marks an event as a reported line and "box: " marks a message box, so one
// list can check both the texts and their order.
std::string CodedInvalid(int code) {
    return "line: > Invalid file, please download a valid upgrade file and try again (code: " +
           std::to_string(code) + ")";
}
std::string CodedFailed(int code) {
    return "line: > Loading & testing files: failed (code: " + std::to_string(code) + ")";
}

// A scratch directory and a file table whose records are made as the worksheet makes them.
class LoadAndTestTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test works on paths in a
    // directory that could not be made.
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }
    std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }

    // Writes bytes as name and appends its record (made by ReadFileStatus) to the table.
    void AddFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(UfdBuilder::WriteFile(PathOf(name), bytes));
        FileRecord file;
        file.name = name;
        file.path = PathOf(name);
        // The path has to be set and the file written before this call, because the status is read
        // from the disk. It also succeeds for files with a wrong signature or only 20 bytes, so
        // such files reach the table and are refused later by LoadAndTest.
        ASSERT_TRUE(ReadFileStatus(file));
        ASSERT_TRUE(files_.Add(file));
    }
    // Appends a record for a path without touching the disk (a file that has since gone or
    // been replaced by something else).
    void AddRecordOnly(const std::string& name) {
        FileRecord file;
        file.name = name;
        file.path = PathOf(name);
        ASSERT_TRUE(files_.Add(file));
    }

    test::TempDir dir_{"quorvane-lat"};
    FileTable files_;
};

std::vector<uint8_t> Good() {
    return UfdBuilder().Bytes();
}

// Flipping the lowest bit of the last byte always changes it, while length and header stay those
// of a good file. The header check therefore passes and the full test is the one that fails.
std::vector<uint8_t> BadChecksum() {
    std::vector<uint8_t> bytes = UfdBuilder().Bytes();
    bytes.back() ^= 0x01;
    return bytes;
}

// The file is cut first and its checksum set afterwards, over the bytes that remain. That leaves
// the length as the only thing wrong: ShortFile(65) has to be refused for being shorter than 66
// bytes, not for a bad checksum.
std::vector<uint8_t> ShortFile(size_t size) {
    std::vector<uint8_t> bytes = UfdBuilder().CodeSize(0).Bytes();
    bytes.resize(size);
    UfdBuilder::SetChecksum(bytes);
    return bytes;
}

// One file in each dialog: what it shows, how the file ends, what the run answers.
using MakeFile = std::function<void(const std::string& path)>;  // creates whatever lies there
// There is no wizardResult field, because the wizard answers true exactly when the file passed and
// the test derives that from state. An empty event list means that the dialog must stay silent.
struct OneFileCase {
    const char* what;
    MakeFile make;
    uint32_t state;
    Events advanced;
    Events standard;
    Events wizard;
    bool advancedResult;
    bool standardResult;
};

// The lambda keeps its own copy of the bytes, since it runs once per dialog style, long after the
// argument is gone. Its ASSERT_TRUE only leaves the lambda, not the test that calls it.
MakeFile Writes(std::vector<uint8_t> bytes) {
    return [bytes](const std::string& path) { ASSERT_TRUE(UfdBuilder::WriteFile(path, bytes)); };
}

// The three ways a.ufd can end, each with what every dialog shows and answers for it.

// Passed: "passed" in the advanced and standard dialogs, nothing in the wizard.
OneFileCase Passes(const char* what, MakeFile make) {
    const Events lines = {Loading("a.ufd"), Passed("a.ufd")};
    return {what, std::move(make), FilePassed, lines, lines, {}, true, true};
}

// Failed its header check: the same line in the advanced and standard dialogs, which carry on
// (only the advanced one reports a failure), and the coded invalid-file line in the wizard.
OneFileCase FailsHeaderCheck(const char* what, MakeFile make, const std::string& line, int code) {
    // A file that fails here ends as FileLoaded and not as FileFailed, which is how a test can
    // tell a failed header check from a failed full test.
    const Events lines = {Loading("a.ufd"), "line: " + line};
    return {what, std::move(make), FileLoaded, lines, lines, {CodedInvalid(code)}, false, true};
}

// Failed the full test: a line in the advanced dialog, a box in the standard one, the coded
// failure in the wizard; every dialog reports the failure.
OneFileCase FailsFullTest(const char* what, MakeFile make, const std::string& line,
                          const std::string& box, int code) {
    // The standard dialog gets the same wording as the advanced one but in a box. For some
    // failures the caller passes the box text without the leading "> ", by way of substr(2).
    return {what,
            std::move(make),
            FileFailed,
            {Loading("a.ufd"), "line: " + line},
            {Loading("a.ufd"), "box: " + box},
            {CodedFailed(code)},
            false,
            false};
}

TEST_F(LoadAndTestTest, OneFileInEachDialog) {
    const std::string a = "a.ufd";
    const std::string tooSmall = "> File a.ufd is too small";
    const std::string corrupt = "> File a.ufd corrupt";
    const std::string openError = "> File a.ufd open error";
    const std::string failed = "> File a.ufd failed.";
    const std::string shortToSend =
        "> File a.ufd cannot be sent to a module: it is shorter than a header and a checksum "
        "(66 bytes)";
    const std::string noBlock = "> File a.ufd cannot be sent to a module: its block size is 0";
    const std::string tooMany =
        "> File a.ufd cannot be sent to a module: it needs more than 65536 code packets";
    const std::string tooLarge =
        "> File a.ufd is too large to load: it holds more than 2147483647 bytes";
    // A good file from the builder is 98 bytes long. Cut to 80 it still has its header and is
    // longer than the 66-byte minimum, so neither the "too small" nor the "shorter than" message
    // applies and the plain "failed." is expected.
    std::vector<uint8_t> truncated = Good();
    truncated.resize(80);
    // The noise comes from a formula, so every run sees the same bytes: index 1 gives 29, and
    // index 32 gives 929, stored as 161. At 3000 bytes its size cannot be the reason for the
    // refusal.
    std::vector<uint8_t> binary(3000);
    for (size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<uint8_t>(i * 29 + (i >> 5));
    }

    // Lengths sit on both sides of each limit: 63 bytes fail the header check, 64 and 65 fail the
    // full test, and 66 pass. For packets of 16 bytes, 16 * 65536 + 15 code bytes still count as
    // 65536 packets because the 15 left over make no packet of their own, while 16 * 65537 is one
    // packet too many.
    const std::vector<OneFileCase> cases = {
        Passes("a good file", Writes(Good())),
        Passes("header and checksum only: no code packet, still sent", Writes(ShortFile(66))),
        Passes("exactly 65536 packets", Writes(UfdBuilder().CodeSize(16 * 65536 + 15).Bytes())),
        FailsHeaderCheck("empty", Writes({}), tooSmall, 4148),
        FailsHeaderCheck("63 bytes", Writes(ShortFile(63)), tooSmall, 4148),
        FailsHeaderCheck("wrong signature", Writes(UfdBuilder().Signature("KVOQ").Bytes()), corrupt,
                         4149),
        FailsHeaderCheck("binary noise", Writes(binary), corrupt, 4149),
        FailsHeaderCheck(
            "missing", [](const std::string&) {}, openError, 4147),
        FailsHeaderCheck(
            "a directory",
            [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); },
            openError, 4147),
        FailsFullTest("wrong checksum", Writes(BadChecksum()), failed, failed, 4098),
        FailsFullTest("truncated after its header", Writes(truncated), failed, failed, 4098),
        // The checksum of these two is right; they cannot be sent all the same.
        FailsFullTest("64 bytes", Writes(ShortFile(64)), shortToSend, shortToSend.substr(2), 9104),
        FailsFullTest("65 bytes", Writes(ShortFile(65)), shortToSend, shortToSend.substr(2), 9104),
        FailsFullTest("block size byte 0", Writes(UfdBuilder().BlockSizeByte(0).Bytes()), noBlock,
                      noBlock.substr(2), 9105),
        FailsFullTest("65537 packets", Writes(UfdBuilder().CodeSize(16 * 65537).Bytes()), tooMany,
                      tooMany.substr(2), 9106),
        FailsFullTest(
            "larger than a 32-bit size",
            [](const std::string& path) {
                // Sparse: a good header, then a hole up to 2 GiB and a bit.
                ASSERT_TRUE(UfdBuilder::WriteFile(path, UfdBuilder().BlockSizeByte(255).Bytes()));
                // The 1 is given type off_t before the shift because 1 << 31 does not fit a 32-bit
                // int. The result, 2147483748 bytes, is just above the 2147483647 limit, and the
                // hole takes hardly any disk space where the file system supports sparse files.
                ASSERT_EQ(truncate(path.c_str(), (off_t{1} << 31) + 100), 0);
            },
            tooLarge, tooLarge.substr(2), 9107),
    };

    for (const OneFileCase& c : cases) {
        for (DialogStyle style : kStyles) {
            SCOPED_TRACE(std::string(c.what) + ", " + StyleName(style));
            // The previous round may have left a file or a directory under this name. Without the
            // removal the "missing" case would find a file, and create_directory would return
            // false for a directory that already exists.
            std::filesystem::remove_all(PathOf(a));
            c.make(PathOf(a));
            // A passed file is skipped by later runs, so each style needs a new record. This one
            // holds just a name and a path, which means that the size, model and contents checked
            // below must have been filled in by LoadAndTest itself.
            files_.Clear();
            AddRecordOnly(a);
            RecordingReporter reporter;

            const bool result = LoadAndTest(files_, style, reporter);

            const FileRecord& file = files_[0];
            EXPECT_EQ(file.state, c.state);
            // Contents are kept for a passed file only; after either kind of failure the record
            // must hold no bytes.
            EXPECT_EQ(file.contents.empty(), c.state != FilePassed);
            const Events& expected = style == DialogStyle::Advanced   ? c.advanced
                                     : style == DialogStyle::Standard ? c.standard
                                                                      : c.wizard;
            EXPECT_EQ(reporter.Events(), expected);
            EXPECT_EQ(reporter.LoggedTexts().size(), reporter.Lines().size())
                << "every line of Load & Test is logged";
            // The events carry only a box's text, so its buttons and icon are checked here. The
            // loop has something to check just for a failed full test in the standard dialog.
            for (const RecordingReporter::Box& box : reporter.Boxes()) {
                EXPECT_EQ(box.style.buttons, BoxButtons::Ok);
                EXPECT_EQ(box.style.icon, BoxIcon::Error);
            }
            // The standard dialog can answer true although the file did not pass, namely after a
            // failed header check; the wizard's answer follows the state alone.
            const bool expectedResult = style == DialogStyle::Advanced   ? c.advancedResult
                                        : style == DialogStyle::Standard ? c.standardResult
                                                                         : c.state == FilePassed;
            EXPECT_EQ(result, expectedResult);
            if (c.state == FilePassed) {
                // The expected bytes are read back from the disk, because a case holds only a
                // function that creates the file and not the bytes it wrote.
                std::vector<uint8_t> onDisk(
                    static_cast<size_t>(std::filesystem::file_size(PathOf(a))));
                std::FILE* f = std::fopen(PathOf(a).c_str(), "rb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fread(onDisk.data(), 1, onDisk.size(), f), onDisk.size());
                std::fclose(f);
                EXPECT_EQ(file.contents, onDisk);
                EXPECT_EQ(file.size, static_cast<int32_t>(onDisk.size()));
                EXPECT_STREQ(file.model, "QV-100");
            }
        }
    }
}

// The first run covers three starting states at once: an untested good file, an untested bad one
// and a file that is already paired. The second run then shows that FilePassed is skipped while
// FileFailed is tried again.
TEST_F(LoadAndTestTest, PassedAndMatchedFilesAreSkippedAndFailedOnesTestedAgain) {
    AddFile("good.ufd", Good());
    AddFile("bad.ufd", BadChecksum());
    AddFile("matched.ufd", Good());
    // The paired state is set by hand, as no matcher takes part here. Matched.ufd must leave no
    // event behind and keep both its state and its use count of 2.
    files_[2].state = FileMatched;
    files_[2].matchUses = 2;
    RecordingReporter first;
    EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Advanced, first));
    EXPECT_EQ(first.Events(), (Events{Loading("good.ufd"), Passed("good.ufd"), Loading("bad.ufd"),
                                      "line: > File bad.ufd failed."}));
    EXPECT_EQ(files_[0].state, FilePassed);
    EXPECT_EQ(files_[1].state, FileFailed);
    EXPECT_EQ(files_[2].state, FileMatched);
    EXPECT_EQ(files_[2].matchUses, 2);

    // The passed file is not read again: removing it from the disk changes nothing.
    const std::vector<uint8_t> kept = files_[0].contents;
    std::filesystem::remove(PathOf("good.ufd"));
    ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("bad.ufd"), Good()));
    RecordingReporter second;
    // True although good.ufd no longer exists on disk: a skipped file does not count as a failure,
    // and bad.ufd now has good contents.
    EXPECT_TRUE(LoadAndTest(files_, DialogStyle::Advanced, second));
    EXPECT_EQ(second.Events(), (Events{Loading("bad.ufd"), Passed("bad.ufd")}));
    EXPECT_EQ(files_[0].state, FilePassed);
    EXPECT_EQ(files_[0].contents, kept);
    EXPECT_EQ(files_[1].state, FilePassed);
}

// One failure of each kind comes before the good file, so the good one is reached only if neither
// of them ends the run. The answer is still false.
TEST_F(LoadAndTestTest, AdvancedDialogTestsEveryFile) {
    AddFile("corrupt.ufd", UfdBuilder().Signature("XXXX").Bytes());
    AddFile("bad.ufd", BadChecksum());
    AddFile("good.ufd", Good());
    RecordingReporter reporter;
    EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Advanced, reporter));
    EXPECT_EQ(reporter.Events(), (Events{Loading("corrupt.ufd"), "line: > File corrupt.ufd corrupt",
                                         Loading("bad.ufd"), "line: > File bad.ufd failed.",
                                         Loading("good.ufd"), Passed("good.ufd")}));
    EXPECT_EQ(files_[0].state, FileLoaded);
    EXPECT_EQ(files_[1].state, FileFailed);
    EXPECT_EQ(files_[2].state, FilePassed);
}

// Both kinds of failure occur in one run: the corrupt header is reported as a line and passed
// over, while the wrong checksum brings up a box and ends the run before later.ufd.
TEST_F(LoadAndTestTest, StandardDialogStopsAtTheFirstFailedFullTest) {
    AddFile("corrupt.ufd", UfdBuilder().Signature("XXXX").Bytes());
    AddFile("good.ufd", Good());
    AddFile("bad.ufd", BadChecksum());
    AddFile("later.ufd", Good());
    RecordingReporter reporter;
    EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Standard, reporter));
    EXPECT_EQ(reporter.Events(), (Events{Loading("corrupt.ufd"), "line: > File corrupt.ufd corrupt",
                                         Loading("good.ufd"), Passed("good.ufd"),
                                         Loading("bad.ufd"), "box: > File bad.ufd failed."}));
    EXPECT_EQ(files_[0].state, FileLoaded);
    EXPECT_EQ(files_[1].state, FilePassed);
    EXPECT_EQ(files_[2].state, FileFailed);
    EXPECT_EQ(files_[3].state, FileLoaded) << "not reached";
    EXPECT_TRUE(files_[3].contents.empty());
}

// At 20 bytes the first file is too short for a header. In this dialog that yields a line but
// leaves the answer true, unlike in the advanced one.
TEST_F(LoadAndTestTest, StandardDialogSucceedsWhenOnlyAHeaderCheckFailed) {
    AddFile("short.ufd", ShortFile(20));
    AddFile("good.ufd", Good());
    RecordingReporter reporter;
    EXPECT_TRUE(LoadAndTest(files_, DialogStyle::Standard, reporter));
    EXPECT_EQ(reporter.Events(),
              (Events{Loading("short.ufd"), "line: > File short.ufd is too small",
                      Loading("good.ufd"), Passed("good.ufd")}));
    EXPECT_EQ(files_[0].state, FileLoaded);
    EXPECT_EQ(files_[1].state, FilePassed);
}

TEST_F(LoadAndTestTest, WizardStopsAtTheFirstFailureWithItsCode) {
    // Only the middle one of three files varies; the files around it show that work done before
    // the failure is kept and that nothing after it is touched.
    struct Case {
        const char* what;
        std::vector<uint8_t> second;
        const char* line;
        uint32_t secondState;
    };
    const std::vector<Case> cases = {
        {"full test", BadChecksum(), "> Loading & testing files: failed (code: 4098)", FileFailed},
        {"header check", UfdBuilder().Signature("QVOR").Bytes(),
         "> Invalid file, please download a valid upgrade file and try again (code: 4149)",
         FileLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one fixture, so the table is emptied first; otherwise files_[0] to
        // files_[2] would still be the records of the case before. The files on disk are simply
        // written again.
        files_.Clear();
        AddFile("first.ufd", Good());
        AddFile("second.ufd", c.second);
        AddFile("third.ufd", Good());
        RecordingReporter reporter;
        EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Wizard, reporter));
        // This is the whole output: the wizard does not announce files, nor does it name the one
        // that failed.
        EXPECT_EQ(reporter.Texts(), std::vector<std::string>{c.line});
        EXPECT_TRUE(reporter.Boxes().empty());
        // A file that passed in the wizard can be paired like any other.
        EXPECT_EQ(files_[0].state, FilePassed);
        EXPECT_FALSE(files_[0].contents.empty());
        EXPECT_EQ(files_[1].state, c.secondState);
        EXPECT_EQ(files_[2].state, FileLoaded) << "not reached";
    }
}

TEST_F(LoadAndTestTest, WizardPassesSilently) {
    AddFile("one.ufd", Good());
    // A different model in the second file shows that each record is filled from its own file.
    AddFile("two.ufd", UfdBuilder().Model("OTHER").Bytes());
    RecordingReporter reporter;
    EXPECT_TRUE(LoadAndTest(files_, DialogStyle::Wizard, reporter));
    EXPECT_TRUE(reporter.Events().empty());
    EXPECT_EQ(files_[0].state, FilePassed);
    EXPECT_EQ(files_[1].state, FilePassed);
    EXPECT_STREQ(files_[1].model, "OTHER");
}

TEST_F(LoadAndTestTest, AFileReplacedSinceItsRecordIsTakenAsItIsNow) {
    // Made from a short file with a wrong checksum, then replaced by a longer good one with
    // another modification time: the retest must take the new length and time, so that the
    // whole new file is sent.
    AddFile("x.ufd", BadChecksum());
    RecordingReporter reporter;
    EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Standard, reporter));
    ASSERT_EQ(files_[0].state, FileFailed);
    // Fixes the old length, so that the size check after the retest proves a change and not a
    // value that was right from the start.
    ASSERT_EQ(files_[0].size, 98);

    // Every property checked later differs from the first file. Block size byte 2 stands for
    // blocks of 32 bytes, so 32 * 50 = 1600 code bytes make the 50 packets expected at the end.
    const std::vector<uint8_t> replacement =
        UfdBuilder().Model("NEWER").BlockSizeByte(2).CodeSize(32 * 50).Bytes();
    ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("x.ufd"), replacement));
    // Both writes can fall within the same second, so the time is set to a fixed value instead of
    // relying on the clock. The second entry is the modification time, the first the access time.
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, PathOf("x.ufd").c_str(), times, 0), 0);

    EXPECT_TRUE(LoadAndTest(files_, DialogStyle::Standard, reporter));
    const FileRecord& file = files_[0];
    EXPECT_EQ(file.state, FilePassed);
    EXPECT_EQ(file.size, static_cast<int32_t>(replacement.size()));
    EXPECT_EQ(file.contents, replacement);
    EXPECT_EQ(file.modified, 1600000000);
    EXPECT_STREQ(file.model, "NEWER");
    EXPECT_EQ(CodePacketCountOf(file), 50);
}

// The record still says 98 bytes when the file has only 30, fewer than the 64 the header check
// needs. The refusal as too small shows that the length is taken from the disk and not from the
// record.
TEST_F(LoadAndTestTest, AFileThatShrankToNothingSinceItsRecordFailsItsHeaderCheck) {
    AddFile("x.ufd", Good());
    ASSERT_EQ(files_[0].size, 98);
    ASSERT_TRUE(UfdBuilder::WriteFile(PathOf("x.ufd"), ShortFile(30)));
    RecordingReporter reporter;
    EXPECT_FALSE(LoadAndTest(files_, DialogStyle::Advanced, reporter));
    EXPECT_EQ(reporter.Texts().back(), "> File x.ufd is too small");
    EXPECT_EQ(files_[0].state, FileLoaded);
}

}  // namespace
}  // namespace quorvane
