// quorvane-cli test, run as the built tool: its exit status, its standard output line by line,
// and the log it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TextLines.h"
#include "support/UfdBuilder.h"

#ifndef QUORVANE_CLI_PATH
#error "QUORVANE_CLI_PATH must name the built quorvane-cli"
#endif

namespace quorvane {
namespace {

using test::SplitLines;
using test::UfdBuilder;
using Lines = std::vector<std::string>;

constexpr int kRunLimitMs = 60000;

using CliRun = test::ProcessResult;

// A scratch directory with upgrade files, and the tool run in it.
class CliTestCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_TRUE(UfdBuilder().WriteTo(PathOf("good1.ufd")));
        ASSERT_TRUE(UfdBuilder().Model("QV-200").WriteTo(PathOf("good2.ufd")));
        std::vector<uint8_t> badSum = UfdBuilder().Bytes();
        badSum.back() ^= 0x01;
        ASSERT_TRUE(dir_.WriteFile("badsum.ufd", badSum));
        ASSERT_TRUE(UfdBuilder().Signature("XXXX").WriteTo(PathOf("corrupt.ufd")));
    }
    std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }

    // Runs "quorvane-cli test" with args in cwd, with no serial ports, standard input from
    // /dev/null.
    CliRun RunCli(const Lines& args, const std::string& cwd) {
        Lines all = {"test"};
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProcess(QUORVANE_CLI_PATH, all, {{"QUORVANE_PORTS", ""}}, cwd, kRunLimitMs);
    }

    test::TempDir dir_{"quorvane-clitest"};
};

std::string Loading(const std::string& name) {
    return "> Loading & Testing file " + name;
}
std::string Passed(const std::string& name) {
    return "> File " + name + " passed";
}

TEST_F(CliTestCommandTest, ExitStatusAndLinesFollowTheFiles) {
    struct Case {
        const char* what;
        Lines files;
        int exitCode;
        Lines out;
    };
    const Case cases[] = {
        {"all pass",
         {"good1.ufd", "good2.ufd"},
         0,
         {Loading("good1.ufd"), Passed("good1.ufd"), Loading("good2.ufd"), Passed("good2.ufd")}},
        {"one fails its checksum",
         {"good1.ufd", "badsum.ufd", "good2.ufd"},
         1,
         {Loading("good1.ufd"), Passed("good1.ufd"), Loading("badsum.ufd"),
          "> File badsum.ufd failed.", Loading("good2.ufd"), Passed("good2.ufd")}},
        {"one fails its header check",
         {"corrupt.ufd", "good1.ufd"},
         1,
         {Loading("corrupt.ufd"), "> File corrupt.ufd corrupt", Loading("good1.ufd"),
          Passed("good1.ufd")}},
        {"one does not open",
         {"gone.ufd", "good1.ufd"},
         1,
         {"> File gone.ufd open error", Loading("good1.ufd"), Passed("good1.ufd")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = RunCli(c.files, dir_.Path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(SplitLines(run.out, "\n"), c.out);
        EXPECT_EQ(run.err, "");
        // Every line of the test is logged, and the log holds this run only.
        EXPECT_EQ(SplitLines(dir_.ReadFile("Vantorillog.txt"), "\r\n"), c.out);
    }
}

TEST_F(CliTestCommandTest, RelativeNamesAreTakenFromTheCurrentDirectory) {
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("sub")));
    ASSERT_TRUE(UfdBuilder().WriteTo(PathOf("sub/inner.ufd")));
    const CliRun run = RunCli({"../good1.ufd", "inner.ufd", PathOf("good2.ufd")}, PathOf("sub"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out, "\n"),
              (Lines{Loading("good1.ufd"), Passed("good1.ufd"), Loading("inner.ufd"),
                     Passed("inner.ufd"), Loading("good2.ufd"), Passed("good2.ufd")}));
    // The log is in the current directory by default.
    EXPECT_EQ(SplitLines(dir_.ReadFile("sub/Vantorillog.txt"), "\r\n").size(), 6u);
}

TEST_F(CliTestCommandTest, TheLogStartsEmptyInTheLogDirectory) {
    const std::string logDir = PathOf("logs");
    ASSERT_TRUE(std::filesystem::create_directory(logDir));
    ASSERT_TRUE(dir_.WriteFile("logs/Vantorillog.txt", "> a line of an earlier run\r\n"));
    const CliRun run = RunCli({"--log-dir", logDir, "good1.ufd"}, dir_.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir_.ReadFile("logs/Vantorillog.txt"),
              Loading("good1.ufd") + "\r\n" + Passed("good1.ufd") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(PathOf("Vantorillog.txt")));
}

TEST_F(CliTestCommandTest, ARepeatedFileIsRefusedWithABoxAndJudgedByItsFile) {
    struct Case {
        Lines files;
        int exitCode;
        Lines out;
        std::string repeated;
    };
    // The rest of the names is not added, as "Add..." stops at a name already in the list.
    const Case cases[] = {
        {{"good1.ufd", "good1.ufd"}, 0, {Loading("good1.ufd"), Passed("good1.ufd")}, "good1.ufd"},
        {{"good1.ufd", "good1.ufd", "good2.ufd"},
         1,
         {Loading("good1.ufd"), Passed("good1.ufd")},
         "good1.ufd"},
        {{"badsum.ufd", "badsum.ufd"},
         1,
         {Loading("badsum.ufd"), "> File badsum.ufd failed."},
         "badsum.ufd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.size());
        const CliRun run = RunCli(c.files, dir_.Path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(SplitLines(run.out, "\n"), c.out);
        EXPECT_NE(run.err.find("File " + PathOf(c.repeated) + " is already in the file list"),
                  std::string::npos)
            << run.err;
    }
}

}  // namespace
}  // namespace quorvane
