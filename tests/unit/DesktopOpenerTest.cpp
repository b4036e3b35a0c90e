#include "platform/DesktopOpener.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace quorvane {
namespace {

// Descriptor number that the tests leave open without close-on-exec; high enough that the
// shell running the fake opener never uses it for itself.
constexpr int kLeakProbeFd = 57;

bool WaitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (access(path.c_str(), F_OK) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return access(path.c_str(), F_OK) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Children of this process that have ended but were not waited for.
int ZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid() && state == 'Z') {
            ++zombies;
        }
    }
    closedir(proc);
    return zombies;
}

// A fake opener in a temporary directory: it records its argument count, its first argument
// and whether it inherited kLeakProbeFd, then creates "done". With hold set it first waits
// (at most 10 s) for the test to create "go".
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        script_ = dir_.PathOf("opener");
        std::ofstream(script_)
            << "#!/bin/sh\n"
            << "d='" << dir_.Path() << "'\n"
            << "n=0\n"
            << "while [ -e \"$d/hold\" ] && [ ! -e \"$d/go\" ] && [ $n -lt 100 ];"
            << " do sleep 0.1; n=$((n+1)); done\n"
            << "printf '%s' \"$#\" > \"$d/argc\"\n"
            << "printf '%s' \"$1\" > \"$d/arg\"\n"
            << "if [ -e /proc/$$/fd/" << kLeakProbeFd << " ]; then echo yes;"
            << " else echo no; fi > \"$d/inherited\"\n"
            << ": > \"$d/done\"\n";
        ASSERT_EQ(chmod(script_.c_str(), 0700), 0);
    }
    std::string Path(const char* name) const { return dir_.PathOf(name); }
    void Restart() {
        for (const char* name : {"argc", "arg", "inherited", "done", "go", "hold"}) {
            std::remove(Path(name).c_str());
        }
    }

    test::TempDir dir_{"quorvane-opener"};
    std::string script_;
};

TEST_F(DesktopOpenerTest, PassesTheTargetAsOneVerbatimArgument) {
    const std::string targets[] = {
        "https://example.invalid/a b?x=1&y=2#top",
        "/home/user/dir with spaces/Vantorillog.txt",
        "it's \"quoted\"; $(touch " + Path("pwned") + ") `touch " + Path("pwned") + "` | > * ~ \\ ",
        "-h",
        "line one\nline two",
    };
    for (const std::string& target : targets) {
        Restart();
        ASSERT_TRUE(OpenWithDesktop(target, script_)) << target;
        ASSERT_TRUE(WaitForFile(Path("done"), 10000)) << target;
        EXPECT_EQ(ReadFile(Path("argc")), "1") << target;
        EXPECT_EQ(ReadFile(Path("arg")), target);
    }
    EXPECT_NE(access(Path("pwned").c_str(), F_OK), 0) << "the target was run by a shell";
}

TEST_F(DesktopOpenerTest, ReturnsWhileTheOpenerStillRuns) {
    Restart();
    std::ofstream(Path("hold")) << "";
    ASSERT_TRUE(OpenWithDesktop("file.txt", script_));
    // The opener waits for "go": had the call waited for the opener, it would be done by now.
    EXPECT_NE(access(Path("done").c_str(), F_OK), 0);
    std::ofstream(Path("go")) << "";
    ASSERT_TRUE(WaitForFile(Path("done"), 10000));
    EXPECT_EQ(ReadFile(Path("arg")), "file.txt");
}

TEST_F(DesktopOpenerTest, EndedOpenersAreReaped) {
    for (int i = 0; i < 3; ++i) {
        Restart();
        ASSERT_TRUE(OpenWithDesktop("x", script_));
        ASSERT_TRUE(WaitForFile(Path("done"), 10000));
    }
    int zombies = ZombieChildren();
    for (int waited = 0; zombies != 0 && waited < 5000; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zombies = ZombieChildren();
    }
    EXPECT_EQ(zombies, 0);
}

TEST_F(DesktopOpenerTest, OpenerInheritsNoDescriptors) {
    // Like a serial port or the single-instance lock opened without close-on-exec.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, kLeakProbeFd), kLeakProbeFd);
    close(fd);
    Restart();
    ASSERT_TRUE(OpenWithDesktop("x", script_));
    ASSERT_TRUE(WaitForFile(Path("done"), 10000));
    close(kLeakProbeFd);
    EXPECT_EQ(ReadFile(Path("inherited")), "no\n");
}

TEST_F(DesktopOpenerTest, FailsWhenNothingCanBeStarted) {
    const std::string notExecutable = Path("plain");
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(notExecutable.c_str(), 0600), 0);
    const std::string openers[] = {"/nonexistent/opener", "quorvane-no-such-opener", notExecutable,
                                   dir_.Path()};
    for (const std::string& opener : openers) {
        EXPECT_FALSE(OpenWithDesktop("x", opener)) << opener;
    }
    EXPECT_FALSE(OpenWithDesktop("", script_));
    EXPECT_FALSE(OpenWithDesktop("x", ""));
}

}  // namespace
}  // namespace quorvane
