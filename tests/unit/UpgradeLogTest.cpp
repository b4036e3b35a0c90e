#include "session/UpgradeLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "session/CUpgradeSession.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using test::RecordingView;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A scratch directory for the log.
class UpgradeLogTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a directory that
    // was not made.
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }

    // A session in the given style whose log is opened in the scratch directory, as a dialog's
    // initialisation opens it.
    std::unique_ptr<CUpgradeSession> OpenSession(DialogStyle style = DialogStyle::Advanced) {
        // The view is a fixture member and the tests keep the session in a local variable, so the
        // session goes before the view it was given.
        auto session = std::make_unique<CUpgradeSession>(style, view_);
        session->OpenLog(dir_.Path());
        return session;
    }

    std::string LogText() const { return dir_.ReadFile("Vantorillog.txt"); }

    test::TempDir dir_{"quorvane-log"};
    // Members are initialised in the order they are declared, so this must stay below dir_, whose
    // PathOf it calls.
    const std::string logPath_ = dir_.PathOf("Vantorillog.txt");
    RecordingView view_;
};

TEST(UpgradeLogPathTest, DirectoryAndFileNameJoinedByOneSlash) {
    struct Case {
        const char* directory;
        const char* path;
    };
    const Case cases[] = {
        {"/", "/Vantorillog.txt"},  // the root directory: no second separator
        {"/home/tech", "/home/tech/Vantorillog.txt"},
        {"/home/tech/", "/home/tech/Vantorillog.txt"},
        {"", "Vantorillog.txt"},  // the current directory
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpgradeLogPath(c.directory), c.path) << "directory \"" << c.directory << "\"";
    }
}

TEST_F(UpgradeLogTest, CreateLogMakesAnEmptyFileOrEmptiesTheOldOne) {
    EXPECT_TRUE(CreateLog(dir_.Path()));
    ASSERT_TRUE(Exists(logPath_));
    EXPECT_EQ(LogText(), "");

    // The leftover line tells emptying apart from merely opening: if CreateLog kept old contents,
    // the next read would return this text.
    ASSERT_TRUE(dir_.WriteFile("Vantorillog.txt", "> a line of the last run\r\n"));
    EXPECT_TRUE(CreateLog(dir_.Path()));
    EXPECT_EQ(LogText(), "");
}

TEST_F(UpgradeLogTest, CreateLogInAMissingDirectoryFailsQuietly) {
    const std::string missing = dir_.PathOf("no-such-dir");
    EXPECT_FALSE(CreateLog(missing));
    EXPECT_FALSE(Exists(missing));
}

TEST_F(UpgradeLogTest, OnlyLinesWithTheLogFlagAreWrittenEachWithCrLfAndNothingElse) {
    ASSERT_TRUE(CreateLog(dir_.Path()));
    {
        // The block ends the session, and with it its hold on the log, before the file is read.
        auto session = OpenSession();
        ASSERT_TRUE(session->Log().IsOpen());
        session->AppendStatusLine(true, "> File a.ufd passed");
        session->AppendStatusLine(false, "> shown only");
        session->AppendStatusLine(true, "< text from the device");
        // An empty text with the flag set still counts as a line; it gives the bare CR LF at the
        // end of the expected bytes.
        session->AppendStatusLine(true, "");
    }
    // The exact bytes: no time stamp, header or separator, CR LF after every logged line.
    EXPECT_EQ(LogText(), "> File a.ufd passed\r\n< text from the device\r\n\r\n");
    // The status list shows every line, logged or not.
    const std::vector<std::string> shown = {"> File a.ufd passed", "> shown only",
                                            "< text from the device", ""};
    EXPECT_EQ(view_.Lines(), shown);
}

// A write that fails (here past the file size limit, as a full disk would) is said once per run
// as a status line that is not itself logged, and the rest of the run is not logged: no log with
// holes that would pass for a complete one.
TEST_F(UpgradeLogTest, AFailedWriteIsShownOnceAndClosesTheLog) {
    ASSERT_TRUE(CreateLog(dir_.Path()));
    auto session = OpenSession();
    ASSERT_TRUE(session->Log().IsOpen());
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 12;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    session->AppendStatusLine(true, "> a line too long for the limit");
    session->AppendStatusLine(true, "> the next line");
    auto later = OpenSession();
    later->AppendStatusLine(true, "> a line of a later dialog");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(session->Log().IsOpen());
    const std::vector<std::string> shown = {
        "> a line too long for the limit",
        "> The log " + logPath_ +
            " cannot be written: File too large; the rest of this run is not logged",
        "> the next line", "> a line of a later dialog"};
    EXPECT_EQ(view_.Lines(), shown);
    EXPECT_EQ(LogText(), "> a line too");
}

TEST_F(UpgradeLogTest, LinesAccumulateAcrossSessionsUntilTheNextCreateLog) {
    ASSERT_TRUE(CreateLog(dir_.Path()));
    {
        // The sessions differ in style on purpose: they share one file and each appends to it. If
        // opening emptied the log, the first dialog's line would be gone below.
        auto first = OpenSession(DialogStyle::Standard);
        first->AppendStatusLine(true, "> first dialog");
    }
    {
        auto second = OpenSession(DialogStyle::Advanced);
        second->AppendStatusLine(true, "> second dialog, line 1");
        second->AppendStatusLine(true, "> second dialog, line 2");
    }
    EXPECT_EQ(LogText(),
              "> first dialog\r\n> second dialog, line 1\r\n> second dialog, line 2\r\n");

    // A new start of the program empties it; the next dialog starts from nothing.
    ASSERT_TRUE(CreateLog(dir_.Path()));
    EXPECT_EQ(LogText(), "");
    {
        auto third = OpenSession(DialogStyle::Wizard);
        third->AppendStatusLine(true, "> after the restart");
    }
    EXPECT_EQ(LogText(), "> after the restart\r\n");
}

TEST_F(UpgradeLogTest, AMissingLogIsNeitherCreatedNorWrittenAndLinesAreStillShown) {
    // No CreateLog comes before this, so the directory holds no log and opening has nothing to
    // attach to.
    auto session = OpenSession();
    EXPECT_FALSE(session->Log().IsOpen());
    session->AppendStatusLine(true, "> File a.ufd passed");
    EXPECT_FALSE(Exists(logPath_));
    EXPECT_EQ(view_.Lines(), std::vector<std::string>{"> File a.ufd passed"});
    // The path is known all the same, for View Log.
    EXPECT_EQ(session->Log().Path(), logPath_);
}

TEST_F(UpgradeLogTest, LinesOfWorkersAreLoggedByTheirFlag) {
    ASSERT_TRUE(CreateLog(dir_.Path()));
    {
        auto session = OpenSession();
        const std::string logged = "> Searching for devices ...";
        const std::string listOnly = "> a line for the list only";
        session->StatusText(logged, true);
        session->StatusText(listOnly, false);
    }
    EXPECT_EQ(LogText(), "> Searching for devices ...\r\n");
}

TEST_F(UpgradeLogTest, OnlyOneHolderLogsAndAHeldLogIsNotEmptied) {
    ASSERT_TRUE(CreateLog(dir_.Path()));
    UpgradeLog holder;
    holder.OpenLog(dir_.Path());
    ASSERT_TRUE(holder.IsOpen());
    holder.Write("> held");

    UpgradeLog second;
    // The hold counts between two objects of the same process too, not just between two running
    // programs.
    second.OpenLog(dir_.Path());
    EXPECT_FALSE(second.IsOpen());
    second.Write("> must not appear");
    EXPECT_FALSE(CreateLog(dir_.Path()));
    // The file is read while the holder still has it open, so Write must already have passed its
    // line on. The same read shows that the refused CreateLog did not empty the file first.
    EXPECT_EQ(LogText(), "> held\r\n");

    // Once the holder has closed it, the log can be opened (and emptied) again.
    holder.CloseLog();
    second.OpenLog(dir_.Path());
    EXPECT_TRUE(second.IsOpen());
    second.CloseLog();
    EXPECT_TRUE(CreateLog(dir_.Path()));
    EXPECT_EQ(LogText(), "");
}

TEST_F(UpgradeLogTest, ViewLogOpensTheLogPathEvenWhenItCouldNotBeOpened) {
    // A stand-in opener that writes the target it was given.
    const std::string opener = dir_.PathOf("opener.sh");
    const std::string seen = dir_.PathOf("seen.txt");
    // The script writes to a ".part" file and then renames it. The loop below only waits for the
    // final name to exist, so without the rename it could read a file that is still empty.
    ASSERT_TRUE(dir_.WriteFile("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + seen +
                                                ".part\"\nmv \"" + seen + ".part\" \"" + seen +
                                                "\"\n"));
    // The file was written as plain text; it needs the execute permission before it can be
    // started.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

    UpgradeLog log;
    log.OpenLog(dir_.Path());  // there is no log in the directory
    ASSERT_FALSE(log.IsOpen());
    log.ViewLog(opener);
    // The opener may still be running when ViewLog returns, so this polls every 20 ms for up to 10
    // seconds. If the file never appears, the comparison after the loop fails rather than the test
    // hanging.
    for (int waited = 0; waited < 10000 && !Exists(seen); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(dir_.ReadFile("seen.txt"), logPath_);
}

}  // namespace
}  // namespace quorvane
