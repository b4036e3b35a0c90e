#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/CUpgradeSession.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

constexpr uid_t kNobody = 65534;

// Root of a user namespace that maps only itself (unshare -r as an ordinary user) can neither
// give a file to another user nor become one, so it has no unprivileged user to test with.
bool OnlyRootIsMapped() {
    if (geteuid() != 0) {
        return false;
    }
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0;
    unsigned long outside = 0;
    unsigned long count = 0;
    while (map >> inside >> outside >> count) {
        if (inside <= kNobody && kNobody < inside + count) {
            return false;
        }
    }
    return true;
}

// A serial device file that the test's user may not open: as root, a file of root's with the
// unprivileged child outside its owner and group; otherwise a file of our own whose owner bits
// refuse us. groupMode is the group's share of the mode (S_IRGRP | S_IWGRP, or 0).
struct RefusedDevice {
    std::string path;
    std::string groupName;
};

RefusedDevice MakeRefusedDevice(const test::TempDir& dir, mode_t groupMode) {
    RefusedDevice device{dir.PathOf("ttyQV0"), {}};
    EXPECT_TRUE(dir.WriteFile("ttyQV0", ""));
    gid_t gid = getegid();
    if (geteuid() == 0) {
        const group* dialout = getgrnam("dialout");
        gid = dialout != nullptr ? dialout->gr_gid : 5;
        EXPECT_EQ(chown(device.path.c_str(), 0, gid), 0);
    }
    const mode_t ownerMode = geteuid() == 0 ? (S_IRUSR | S_IWUSR) : 0;
    EXPECT_EQ(chmod(device.path.c_str(), ownerMode | groupMode), 0);
    if (const group* g = getgrgid(gid)) {
        device.groupName = g->gr_name;
    }
    return device;
}

// Opens COM1 (mapped to path) in a session of the given style in a child process that runs
// without privileges; returns the view's events, one per line.
std::string OpenAsUnprivilegedUser(const std::string& path, DialogStyle style) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(2);
        }
        std::string events;
        {
            test::ScopedPortsEnv ports("COM1=" + path);
            test::RecordingView view;
            auto session = std::make_unique<CUpgradeSession>(style, view);
            WorksheetSettings settings = session->Settings();
            settings.useSerial = 1;
            settings.comPort = 0;
            session->ApplySettings(settings);
            events = session->OpenSelectedLink() ? "opened\n" : "";
            for (const std::string& event : view.Events()) {
                events += event + "\n";
            }
        }
        const ssize_t written = write(pipeFds[1], events.data(), events.size());
        _exit(written == static_cast<ssize_t>(events.size()) ? 0 : 3);
    }
    close(pipeFds[1]);
    std::string out;
    char chunk[1024];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        out.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

class SerialPermissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (OnlyRootIsMapped()) {
            GTEST_SKIP() << "root of a user namespace that maps no other user";
        }
        ASSERT_TRUE(dir_.IsMade());
        // The unprivileged child must reach the device inside the scratch directory.
        ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    }
    test::TempDir dir_{"quorvane-perm"};
};

TEST_F(SerialPermissionTest, TheStatusListNamesTheOwningGroupAfterTheBox) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the device to a group the test's user is not in";
    }
    const RefusedDevice device = MakeRefusedDevice(dir_, S_IRGRP | S_IWGRP);
    ASSERT_FALSE(device.groupName.empty());
    const std::string events = OpenAsUnprivilegedUser(device.path, DialogStyle::Advanced);
    const std::string box = "box: Device COM1 open failure\n";
    const std::string hint = "line: > Permission denied on " + device.path +
                             ": it belongs to the group " + device.groupName +
                             ". Add your user to that group (sudo usermod -aG " + device.groupName +
                             " $USER), then log out and in again\n";
    EXPECT_EQ(events, box + hint);
}

TEST_F(SerialPermissionTest, WithoutAGroupThatMayUseThePortTheAdministratorIsAsked) {
    const RefusedDevice device = MakeRefusedDevice(dir_, S_IWGRP);
    const std::string events = OpenAsUnprivilegedUser(device.path, DialogStyle::Wizard);
    EXPECT_EQ(events, "box: System error (code: 4866)\nline: > Permission denied on " +
                          device.path +
                          ": ask the administrator for read and write access to it\n");
}

TEST_F(SerialPermissionTest, AGroupTheUserIsAlreadyInIsNoAdvice) {
    // The owner's bits refuse the owner even when the group may read and write.
    const std::string path = dir_.PathOf("ttyQV1");
    ASSERT_TRUE(dir_.WriteFile("ttyQV1", ""));
    ASSERT_EQ(chmod(path.c_str(), S_IRGRP | S_IWGRP), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    const std::string events = OpenAsUnprivilegedUser(path, DialogStyle::Standard);
    EXPECT_EQ(events, "box: Device COM1 open failure\nline: > Permission denied on " + path +
                          ": ask the administrator for read and write access to it\n");
}

TEST_F(SerialPermissionTest, APortThatIsMissingSaysSoWithoutAPermissionHint) {
    const std::string path = dir_.PathOf("ttyNone");
    const std::string events = OpenAsUnprivilegedUser(path, DialogStyle::Advanced);
    EXPECT_EQ(events, "box: Device COM1 open failure\nline: > " + path + ": no such device\n");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// A user outside the lock folder's group can still use a port that they may open, without a
// lock file; a folder they cannot even look into says nothing about the port either.
TEST_F(SerialPermissionTest, ALockFolderThatCannotBeWrittenDoesNotStopTheOpen) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the open as a user the lock folder refuses";
    }
    test::PtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
    const std::string locks = dir_.PathOf("locks");
    ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
    test::ScopedEnv lockDir("QUORVANE_LOCK_DIR", locks.c_str());
    for (const mode_t mode : {mode_t{0755}, mode_t{0700}}) {
        ASSERT_EQ(chmod(locks.c_str(), mode), 0);
        EXPECT_EQ(OpenAsUnprivilegedUser(pty.SlavePath(), DialogStyle::Standard), "opened\n")
            << std::oct << mode;
        EXPECT_TRUE(std::filesystem::is_empty(locks)) << std::oct << mode;
    }
}

}  // namespace
}  // namespace quorvane
