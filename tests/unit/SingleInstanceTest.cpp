/*
 * Checks a lock that one holder at a time can have, using real files in temporary directories.
 * Some tests hand the lock a directory and let two objects in the same process compete for it; the
 * default-path tests set XDG_RUNTIME_DIR and TMPDIR and construct the object without an argument.
 * Unsuitable files and folders are put in place before Acquire, and the tests then look at its
 * result, the failure text and what is left on disk.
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

extern char** environ;

namespace quorvane {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }

    test::TempDir dir_{"quorvane-lock"};
};

// Two objects take turns on one directory. A Release that cleared the flag but kept the lock would
// show as soon as the other object tries.
TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    // Held by pointer so that the object can be destroyed in mid-test while second lives on.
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
    // posix_spawnp takes pointers to non-const char, so the arguments are writable arrays and not
    // string literals.
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    // The child must start while the lock is held: a descriptor without close-on-exec would be
    // inherited here, and a lock bound to it would last as long as the child.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    first.Release();
    SingleInstance second(dir_.Path());
    EXPECT_TRUE(second.Acquire());
    // Ends the sleep early and reaps it, so that neither a process nor a zombie outlasts the
    // check.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(SingleInstanceTest, UnusableLockFileIsRefused) {
    // A symbolic link planted under the lock's name is never followed.
    ASSERT_EQ(symlink(dir_.PathOf("elsewhere").c_str(), dir_.PathOf("Quorvane").c_str()), 0);
    SingleInstance planted(dir_.Path());
    EXPECT_FALSE(planted.Acquire());
    // The link's target did not exist, so an open that followed the link and created the file
    // would have left it here.
    EXPECT_FALSE(std::filesystem::exists(dir_.PathOf("elsewhere")));

    SingleInstance missing(dir_.PathOf("no-such-dir"));
    EXPECT_FALSE(missing.Acquire());
}

TEST_F(SingleInstanceTest, DefaultPathPrefersTheRuntimeDirectory) {
    const std::string perUser = "quorvane-" + std::to_string(getuid()) + "/Quorvane";
    struct Case {
        const char* runtimeDir;  // nullptr: unset
        const char* tmpDir;      // nullptr: unset
        std::string expected;
    };
    // The rows keep bare pointers from c_str(), so these strings have to outlive the loop.
    const std::string runtime = dir_.Path();
    const std::string tmp = dir_.PathOf("tmp");
    // The directory has to exist: a TMPDIR that names no directory is passed over for /tmp, as the
    // last row shows.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // For user 1000 a relative runtime directory with TMPDIR unset gives
    // /tmp/quorvane-1000/Quorvane. A usable runtime directory takes the lock file directly,
    // without the per-user folder.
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

struct FolderCase {
    const char* what;
    // Prepares <tmp>/quorvane-<uid> (given) before the first start; nothing for a missing one.
    void (*prepare)(const std::string& folder, const std::string& elsewhere);
    bool acquired;
};

// Without a runtime directory the lock lives in the shared temporary directory: only a folder
// of our own keeps another user from making the lock file first and holding it.
TEST_F(SingleInstanceTest, WithoutARuntimeDirectoryTheLockLivesInAPrivateFolder) {
    const FolderCase cases[] = {
        {"missing: made private", [](const std::string&, const std::string&) {}, true},
        {"already ours and private",
         [](const std::string& folder, const std::string&) { mkdir(folder.c_str(), 0700); }, true},
        {"open to others",
         [](const std::string& folder, const std::string&) {
             mkdir(folder.c_str(), 0700);
             // The umask cuts the mode given to mkdir; chmod sets the open bits whatever the umask
             // is.
             chmod(folder.c_str(), 0777);
         },
         false},
        {"another user's",
         [](const std::string& folder, const std::string&) {
             mkdir(folder.c_str(), 0700);
             if (chown(folder.c_str(), getuid() + 1, getgid()) != 0) {
                 chmod(folder.c_str(), 0777);  // not root: stands in with another fault
             }
         },
         false},
        {"a link to a folder elsewhere",
         [](const std::string& folder, const std::string& elsewhere) {
             // The target is private and ours, so the link itself is the one reason to refuse.
             mkdir(elsewhere.c_str(), 0700);
             // Without the link the folder is simply missing and the case proves nothing:
             // say so in the test's output.
             if (symlink(elsewhere.c_str(), folder.c_str()) != 0) {
                 std::perror("symlink");
             }
         },
         false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp{"quorvane-tmp"};
        const std::string folder = tmp.PathOf("quorvane-" + std::to_string(getuid()));
        c.prepare(folder, tmp.PathOf("elsewhere"));
        test::ScopedEnv runtimeGuard("XDG_RUNTIME_DIR", nullptr);
        test::ScopedEnv tmpGuard("TMPDIR", tmp.Path().c_str());
        SingleInstance instance;
        EXPECT_EQ(instance.LockPath(), folder + "/Quorvane");
        EXPECT_EQ(instance.Acquire(), c.acquired) << instance.Failure();
        if (c.acquired) {
            struct stat info {};
            // lstat does not follow a link, so a link to a directory would fail the next check.
            ASSERT_EQ(lstat(folder.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        } else {
            EXPECT_NE(instance.Failure().find(folder), std::string::npos) << instance.Failure();
            EXPECT_FALSE(std::filesystem::exists(tmp.PathOf("elsewhere/Quorvane")));
        }
    }
}

TEST_F(SingleInstanceTest, WhatIsNotARegularFileOfOursIsRefusedWithoutWaiting) {
    // A FIFO nobody reads would block an ordinary open for ever.
    ASSERT_EQ(mkfifo(dir_.PathOf("Quorvane").c_str(), 0600), 0);
    SingleInstance fifo(dir_.Path());
    EXPECT_FALSE(fifo.Acquire());
    // An unusable file is told apart from one held by another program: the start-up stops for a
    // held lock but goes on when the lock cannot be made.
    EXPECT_FALSE(fifo.HeldElsewhere());
    EXPECT_EQ(fifo.Failure(), "it is not a regular file");

    test::TempDir other{"quorvane-lock"};
    ASSERT_TRUE(other.WriteFile("Quorvane", ""));
    // Giving a file away takes root. The FIFO checks above have run by then, so the skip leaves
    // out just the ownership part.
    if (chown(other.PathOf("Quorvane").c_str(), getuid() + 1, getgid()) != 0) {
        GTEST_SKIP() << "only root can give the lock file to another user";
    }
    SingleInstance foreign(other.Path());
    EXPECT_FALSE(foreign.Acquire());
    EXPECT_EQ(foreign.Failure(), "it belongs to another user");
}

}  // namespace
}  // namespace quorvane
