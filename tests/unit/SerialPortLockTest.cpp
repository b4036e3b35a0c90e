#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/SerialPortLock.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using State = LockHolder::State;

// A pid that names no process any more: a child that has ended and been reaped.
int EndedPid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<int>(child);
}

std::string AsciiPid(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

std::vector<uint8_t> BinaryPid(int pid) {
    const int32_t value = pid;
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class SerialPortLockTest : public ::testing::Test {
protected:
    test::TempDir locks_{"quorvane-locks"};
    test::TempDir devices_{"quorvane-devices"};
    test::ScopedEnv lockDir_{"QUORVANE_LOCK_DIR", locks_.Path().c_str()};
    // Lock files are named after the device; the device itself is never opened here.
    std::string device_ = devices_.PathOf("ttyQV0");
    std::string lockFile_ = "LCK..ttyQV0";
};

TEST_F(SerialPortLockTest, ReadsTheHolderInEitherFormat) {
    const int ended = EndedPid();
    struct Case {
        const char* what;
        std::vector<uint8_t> content;
        State state;
        int pid;
    };
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const Case cases[] = {
        {"ten digits and a newline", text(AsciiPid(1)), State::Live, 1},
        {"binary pid", BinaryPid(1), State::Live, 1},
        {"short decimal", text("1\n"), State::Live, 1},
        {"four bytes of decimal text are text", text("   1"), State::Live, 1},
        {"ended process, text", text(AsciiPid(ended)), State::Stale, ended},
        {"ended process, binary", BinaryPid(ended), State::Stale, ended},
        {"empty (being written)", {}, State::Unreadable, 0},
        {"no pid", text("minicom\n"), State::Unreadable, 0},
        {"negative", text("-5\n"), State::Unreadable, 0},
        {"binary zero", BinaryPid(0), State::Unreadable, 0},
        {"too large", text("99999999999\n"), State::Unreadable, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(locks_.WriteFile(lockFile_, c.content)) << c.what;
        const LockHolder holder = SerialPortLock::Inspect(device_);
        EXPECT_EQ(holder.state, c.state) << c.what;
        EXPECT_EQ(holder.pid, c.pid) << c.what;
        EXPECT_EQ(holder.lockPath, locks_.PathOf(lockFile_)) << c.what;
    }
    ASSERT_EQ(unlink(locks_.PathOf(lockFile_).c_str()), 0);
    EXPECT_EQ(SerialPortLock::Inspect(device_).state, State::None);
}

TEST_F(SerialPortLockTest, AcquireWritesOurPidAndReleaseRemovesIt) {
    SerialPortLock lock;
    LockHolder holder;
    ASSERT_TRUE(lock.Acquire(device_, &holder));
    EXPECT_FALSE(lock.FoundStale());
    EXPECT_EQ(locks_.ReadFile(lockFile_), AsciiPid(getpid()));

    // A second holder in this process is refused like any other live one.
    SerialPortLock second;
    EXPECT_FALSE(second.Acquire(device_, &holder));
    EXPECT_EQ(holder.state, State::Live);
    EXPECT_EQ(holder.pid, getpid());
    second.Release();
    EXPECT_EQ(locks_.ReadFile(lockFile_), AsciiPid(getpid()));

    lock.Release();
    struct stat info {};
    EXPECT_NE(stat(locks_.PathOf(lockFile_).c_str(), &info), 0);
}

TEST_F(SerialPortLockTest, ALiveHoldersLockIsLeftAloneAndAStaleOneIsReplaced) {
    SerialPortLock lock;
    LockHolder holder;
    ASSERT_TRUE(locks_.WriteFile(lockFile_, BinaryPid(1)));
    EXPECT_FALSE(lock.Acquire(device_, &holder));
    EXPECT_EQ(holder.pid, 1);
    EXPECT_EQ(locks_.ReadFile(lockFile_).size(), 4u);

    ASSERT_TRUE(locks_.WriteFile(lockFile_, AsciiPid(EndedPid())));
    ASSERT_TRUE(lock.Acquire(device_, &holder));
    EXPECT_TRUE(lock.FoundStale());
    EXPECT_EQ(locks_.ReadFile(lockFile_), AsciiPid(getpid()));
}

TEST_F(SerialPortLockTest, ReleaseKeepsALockThatIsNoLongerOurs) {
    SerialPortLock lock;
    LockHolder holder;
    ASSERT_TRUE(lock.Acquire(device_, &holder));
    ASSERT_TRUE(locks_.WriteFile(lockFile_, AsciiPid(1)));
    lock.Release();
    EXPECT_EQ(locks_.ReadFile(lockFile_), AsciiPid(1));
}

TEST_F(SerialPortLockTest, WithoutAUsableLockFolderThePortIsStillTaken) {
    const std::string missing = locks_.PathOf("missing");
    const std::string notAFolder = locks_.PathOf("file");
    ASSERT_TRUE(locks_.WriteFile("file", ""));
    for (const std::string& folder : {missing, notAFolder, std::string()}) {
        test::ScopedEnv env("QUORVANE_LOCK_DIR", folder.c_str());
        SerialPortLock lock;
        LockHolder holder;
        EXPECT_TRUE(lock.Acquire(device_, &holder)) << folder;
        EXPECT_EQ(SerialPortLock::Inspect(device_).state, State::None) << folder;
    }
    EXPECT_EQ(SerialPortLock::LockDirectories(), std::vector<std::string>{locks_.Path()});
    test::ScopedEnv none("QUORVANE_LOCK_DIR", "");
    EXPECT_TRUE(SerialPortLock::LockDirectories().empty());
}

TEST_F(SerialPortLockTest, TheLockIsNamedAfterTheDeviceBehindALink) {
    ASSERT_TRUE(devices_.WriteFile("ttyUSB7", ""));
    ASSERT_EQ(mkdir(devices_.PathOf("by-id").c_str(), 0755), 0);
    const std::string link = devices_.PathOf("by-id/usb-Maker_Cable_A1-if00-port0");
    ASSERT_EQ(symlink(devices_.PathOf("ttyUSB7").c_str(), link.c_str()), 0);
    EXPECT_EQ(SerialPortLock::LockName(link), "LCK..ttyUSB7");
    EXPECT_EQ(SerialPortLock::LockName("/dev/pts/4"), "LCK..4");
    EXPECT_EQ(SerialPortLock::LockName("/nonexistent/ttyS9"), "LCK..ttyS9");
    EXPECT_EQ(SerialPortLock::LockName("/"), "");

    // A terminal program that opened the device by its own name is seen through the link.
    ASSERT_TRUE(locks_.WriteFile("LCK..ttyUSB7", AsciiPid(1)));
    EXPECT_EQ(SerialPortLock::Inspect(link).state, State::Live);
}

}  // namespace
}  // namespace quorvane
