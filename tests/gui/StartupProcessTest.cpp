// The quorvane program as a process, on the offscreen platform: one instance at a time (and a
// killed one blocking nobody), the log emptied at every start, the worksheet that cannot be
// opened, and no window at all without "Quorvane.ini".
//
// A box the program shows at start is also written to its standard error; the test reads it
// there and then ends the process, whose box would wait for a user.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "session/UpgradeLog.h"
#include "support/ChildProcess.h"
#include "support/GuiSupport.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using test::ChildProcess;

constexpr int kLimitMs = 20000;
const char kAlreadyLaunched[] = "This utility has already been launched";

class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_TRUE(runtime_.IsMade());
        ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "earlier run\r\n"));
    }
    bool Start(ChildProcess& process, const std::vector<std::string>& args) {
        return process.Start(
            QUORVANE_PATH, args,
            {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime_.Path()}}, dir_.Path());
    }
    std::string Log() const { return dir_.ReadFile(kUpgradeLogName); }
    // Waits until the log is empty: the program has taken its lock and made its log.
    bool WaitForEmptiedLog() {
        return test::PumpUntil([this] { return Log().empty(); }, kLimitMs);
    }

    test::TempDir dir_{"quorvane-start"};
    // The single-instance lock of these runs, apart from any real instance's.
    test::TempDir runtime_{"quorvane-runtime"};
};

TEST_F(StartupProcessTest, ASecondInstanceIsRefusedUntilTheFirstIsKilled) {
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", "[URL1]\nTitle=Support\nURL=https://s.example/\n"));
    ChildProcess first;
    ASSERT_TRUE(Start(first, {}));
    ASSERT_TRUE(WaitForEmptiedLog()) << "the first instance waits at its password";
    ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "first instance's line\r\n"));

    ChildProcess second;
    ASSERT_TRUE(Start(second, {}));
    EXPECT_TRUE(second.WaitForError(kAlreadyLaunched, kLimitMs));
    second.Signal(SIGKILL);
    second.Finish(kLimitMs);
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(Log(), "first instance's line\r\n") << "the first one's log is left alone";

    // The kernel drops a killed holder's lock: the next start goes ahead.
    first.Signal(SIGKILL);
    const test::ProcessResult killed = first.Finish(kLimitMs);
    EXPECT_EQ(killed.signal, SIGKILL);
    ChildProcess third;
    ASSERT_TRUE(Start(third, {}));
    EXPECT_TRUE(WaitForEmptiedLog()) << "the third instance started";
    third.Signal(SIGTERM);
    const test::ProcessResult result = third.Finish(kLimitMs);
    EXPECT_EQ(result.err.find(kAlreadyLaunched), std::string::npos) << result.err;
}

TEST_F(StartupProcessTest, AWorksheetThatCannotBeOpenedShowsCode4167AfterTheLogWasEmptied) {
    ChildProcess process;
    ASSERT_TRUE(Start(process, {"sites/missing.uws"}));
    EXPECT_TRUE(process.WaitForError(
        "Invalid file, please download a valid upgrade file and try again (code: 4167)", kLimitMs));
    EXPECT_EQ(Log(), "") << "the log was made empty before the file was tried";
    process.Signal(SIGKILL);
    process.Finish(kLimitMs);
}

TEST_F(StartupProcessTest, WithoutTheIniItSaysWhereItLookedAndEndsWithoutAWindow) {
    if (access("/etc/quorvane/Quorvane.ini", F_OK) == 0) {
        GTEST_SKIP() << "an installed package's /etc/quorvane/Quorvane.ini would be found";
    }
    // Nothing answers a window here: a window would keep the program running to the limit.
    test::TempDir home("quorvane-home");
    test::TempDir configDirs("quorvane-xdg");
    const test::ProcessResult result = test::RunProcess(QUORVANE_PATH, {},
                                                        {{"QT_QPA_PLATFORM", "offscreen"},
                                                         {"XDG_RUNTIME_DIR", runtime_.Path()},
                                                         {"XDG_CONFIG_HOME", home.Path()},
                                                         {"XDG_CONFIG_DIRS", configDirs.Path()},
                                                         {"PATH", "/nonexistent-bin"}},
                                                        dir_.Path(), kLimitMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Log(), "");
    // One line, naming every place in the order they were searched.
    const std::string where =
        dir_.Path() + ":" + home.Path() + "/quorvane:" + configDirs.Path() + "/quorvane:";
    EXPECT_NE(result.err.find("quorvane: no Quorvane.ini found in "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(where), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(":/etc/quorvane:/nonexistent-bin; nothing to show\n"),
              std::string::npos)
        << result.err;
}

TEST_F(StartupProcessTest, TheIniOfTheUsersConfigFolderStartsThePasswordWindow) {
    // As the menu starts it: in a folder without the ini.
    test::TempDir home("quorvane-home");
    ASSERT_EQ(mkdir(home.PathOf("quorvane").c_str(), 0700), 0);
    ASSERT_TRUE(home.WriteFile("quorvane/Quorvane.ini", "[URL1]\nTitle=Support\n"));
    ChildProcess process;
    ASSERT_TRUE(process.Start(QUORVANE_PATH, {},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", runtime_.Path()},
                               {"XDG_CONFIG_HOME", home.Path()}},
                              dir_.Path()));
    ASSERT_TRUE(WaitForEmptiedLog());
    // Without a found ini it would end at once; the password window keeps it waiting.
    EXPECT_FALSE(test::PumpUntil([&] { return !process.IsRunning(); }, 1000));
    process.Signal(SIGKILL);
    const test::ProcessResult result = process.Finish(kLimitMs);
    EXPECT_EQ(result.err.find("no Quorvane.ini"), std::string::npos) << result.err;
}

TEST_F(StartupProcessTest, VersionAndHelpNeedNoDisplay) {
    // A platform that does not exist would end the program in Qt's start.
    const test::ProcessResult version =
        test::RunProcess(QUORVANE_PATH, {"--version"}, {{"QT_QPA_PLATFORM", "no-such-platform"}},
                         dir_.Path(), kLimitMs);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("quorvane ") + QUORVANE_TEST_PROJECT_VERSION + "\n");
    const test::ProcessResult help =
        test::RunProcess(QUORVANE_PATH, {"--help"}, {{"QT_QPA_PLATFORM", "no-such-platform"}},
                         dir_.Path(), kLimitMs);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* option : {"--from-desktop", "--version", "--help", "QUORVANE_PORTS"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Log(), "earlier run\r\n") << "neither touches the log";
}

TEST_F(StartupProcessTest, FromTheDesktopTheWorksheetsFolderHoldsTheLog) {
    // The file manager starts us elsewhere (the home folder) with the worksheet's full path.
    test::TempDir site("quorvane-site");
    ChildProcess process;
    ASSERT_TRUE(Start(process, {"--from-desktop", site.PathOf("missing.uws")}));
    EXPECT_TRUE(process.WaitForError(
        "Invalid file, please download a valid upgrade file and try again (code: 4167)", kLimitMs));
    process.Signal(SIGKILL);
    process.Finish(kLimitMs);
    EXPECT_EQ(site.ReadFile(kUpgradeLogName), "");
    EXPECT_TRUE(access(site.PathOf(kUpgradeLogName).c_str(), F_OK) == 0);
    EXPECT_EQ(Log(), "earlier run\r\n") << "the starting folder's log is left alone";
}

TEST_F(StartupProcessTest, WithoutTheIniItEndsAtOnceWithoutAWindowAndAnEmptiedLog) {
    // Nothing answers a window here: a window would keep the program running to the limit.
    const test::ProcessResult result = test::RunProcess(
        QUORVANE_PATH, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime_.Path()}},
        dir_.Path(), kLimitMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace quorvane
