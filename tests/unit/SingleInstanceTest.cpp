/*
 * Checks the lock that keeps a second copy of the program from starting, each test in its own
 * temporary directory. Two lock objects on the same directory play the two copies within a single
 * process, so the lock has to exclude by object and not merely by process. Acquire reports a
 * refusal through its result, and Release or destruction lets the other object in. The last test
 * covers how the default path is chosen from the environment.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program. It must stand at global scope, since inside the
// namespace it would name a different variable.
extern char** environ;

namespace quorvane {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs without
    // its directory.
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }

    test::TempDir dir_{"quorvane-lock"};
};

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    auto first = std::make_unique<SingleInstance>(dir_.Path());
    SingleInstance second(dir_.Path());
    EXPECT_EQ(first->LockPath(), dir_.PathOf("Quorvane"));
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->Acquire()) << "a holder asking again keeps its lock";
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());

    first->Release();
    EXPECT_FALSE(first->IsHeld());
    ASSERT_TRUE(second.Acquire());
    // The roles are now swapped: the former holder is refused like anyone else.
    EXPECT_FALSE(first->Acquire());

    second.Release();
    ASSERT_TRUE(first->Acquire());
    first.reset();  // destruction lets go too
    EXPECT_TRUE(second.Acquire());
}

TEST_F(SingleInstanceTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    SingleInstance first(dir_.Path());
    ASSERT_TRUE(first.Acquire());
    // A child that outlives our release, as a browser started for a link would.
    pid_t child = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    // The spawn call takes pointers to writable characters, so the words are arrays and not
    // literals. The null pointer ends the list.
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    first.Release();
    SingleInstance second(dir_.Path());
    // The child is still asleep at this point. A lock descriptor it had inherited could keep the
    // lock held after the release.
    EXPECT_TRUE(second.Acquire());
    kill(child, SIGKILL);
    // Reaping the killed child keeps it from staying behind as a zombie.
    waitpid(child, nullptr, 0);
}

TEST_F(SingleInstanceTest, UnusableLockFileIsRefused) {
    // A symbolic link planted under the lock's name is never followed.
    ASSERT_EQ(symlink(dir_.PathOf("elsewhere").c_str(), dir_.PathOf("Quorvane").c_str()), 0);
    SingleInstance planted(dir_.Path());
    EXPECT_FALSE(planted.Acquire());
    // The link's target did not exist, so a lock file created through the link would show up here.
    EXPECT_FALSE(std::filesystem::exists(dir_.PathOf("elsewhere")));

    SingleInstance missing(dir_.PathOf("no-such-dir"));
    EXPECT_FALSE(missing.Acquire());
}

TEST_F(SingleInstanceTest, DefaultPathPrefersTheRuntimeDirectory) {
    // The user id keeps the lock names of different users apart in a shared directory such as
    // /tmp; for user 1000 the name is Quorvane-1000.
    const std::string perUser = "Quorvane-" + std::to_string(getuid());
    struct Case {
        const char* runtimeDir;  // nullptr: unset
        const char* tmpDir;      // nullptr: unset
        std::string expected;
    };
    const std::string runtime = dir_.Path();
    const std::string tmp = dir_.PathOf("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // The runtime directory is used only when it is set, absolute and present, and then without
    // the user id. Otherwise a TMPDIR that exists is next, and /tmp comes last.
    const Case cases[] = {
        {runtime.c_str(), tmp.c_str(), runtime + "/Quorvane"},
        {nullptr, tmp.c_str(), tmp + "/" + perUser},
        {"", tmp.c_str(), tmp + "/" + perUser},
        {"relative/dir", nullptr, "/tmp/" + perUser},
        {"/no/such/runtime/dir", nullptr, "/tmp/" + perUser},
        {nullptr, "/no/such/tmp", "/tmp/" + perUser},
    };
    for (const Case& c : cases) {
        test::ScopedEnv runtimeGuard("XDG_RUNTIME_DIR", c.runtimeDir);
        test::ScopedEnv tmpGuard("TMPDIR", c.tmpDir);
        EXPECT_EQ(SingleInstance::DefaultLockPath(), c.expected)
            << (c.runtimeDir ? c.runtimeDir : "(unset)");
        EXPECT_EQ(SingleInstance().LockPath(), c.expected);
    }
}

}  // namespace
}  // namespace quorvane
