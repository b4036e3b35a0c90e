#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/CSerialPort.h"
#include "link/PortEnumeration.h"
#include "link/SerialPortLock.h"
#include "support/PortAt.h"
#include "support/PtyPair.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using test::PtyPair;

constexpr int kPortIndex = 0;
constexpr int kChildWaitMs = 5000;
constexpr uid_t kNobody = 65534;
const std::string kNoUnprivilegedUser = "no unprivileged user";

std::string AsciiPid(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

// A process of the test's own that plays another program: it runs fn, reports its result
// through a pipe and then waits to be killed.
class OtherProgram {
public:
    template <typename Fn>
    explicit OtherProgram(const char* name, Fn fn) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_NAME, name);
            const char result = fn() ? '1' : '0';
            const ssize_t ignored = write(fds[1], &result, 1);
            static_cast<void>(ignored);
            for (int i = 0; i < 600; ++i) {  // at most a minute, should the test not kill it
                pause();
            }
            _exit(0);
        }
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        char result = '0';
        if (pid_ > 0 && poll(&ready, 1, kChildWaitMs) == 1 && read(fds[0], &result, 1) == 1) {
            succeeded_ = result == '1';
        }
        close(fds[0]);
    }
    ~OtherProgram() { Kill(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    int Pid() const { return pid_; }
    bool Succeeded() const { return succeeded_; }
    // SIGKILL, as a hard stop does, and reaped.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool succeeded_ = false;
};

class SerialOccupancyTest : public ::testing::Test {
protected:
    // The status line of a refused open of COM1 by the user nobody, in a child process.
    std::string HintOfAnUnprivilegedOpen() {
        int fds[2];
        if (pipe(fds) != 0) {
            return "pipe failed";
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(2);
            }
            CSerialPort port;
            const std::string hint = OpenDefault(port) ? "opened" : port.OpenFailureHint();
            const ssize_t written = write(fds[1], hint.data(), hint.size());
            _exit(written == static_cast<ssize_t>(hint.size()) ? 0 : 3);
        }
        close(fds[1]);
        std::string hint;
        char chunk[512];
        pollfd ready{fds[0], POLLIN, 0};
        while (poll(&ready, 1, kChildWaitMs) == 1) {
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            hint.append(chunk, static_cast<size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
            return kNoUnprivilegedUser;  // a user namespace that maps root alone
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return hint;
    }

    void SetUp() override { ASSERT_TRUE(pty_.IsOpen()); }

    bool OpenDefault(CSerialPort& port) {
        return test::OpenPortAt(port, kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 8);
    }
    std::string LockName() const { return SerialPortLock::LockName(pty_.SlavePath()); }
    bool LockExists() const { return access(locks_.PathOf(LockName()).c_str(), F_OK) == 0; }

    test::TempDir locks_{"quorvane-locks"};
    test::ScopedEnv lockDir_{"QUORVANE_LOCK_DIR", locks_.Path().c_str()};
    PtyPair pty_;
    test::ScopedPortsEnv env_{"COM1=" + pty_.SlavePath()};
};

// A terminal program holds the port with nothing but its lock file (minicom without
// exclusive open): the utility neither probes nor opens it, and says who has it.
TEST_F(SerialOccupancyTest, ALockFileOfARunningProgramKeepsThePort) {
    OtherProgram minicom("minicom", [] { return true; });
    ASSERT_TRUE(minicom.Succeeded());
    ASSERT_TRUE(locks_.WriteFile(LockName(), AsciiPid(minicom.Pid())));

    CSerialPort port;
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
    EXPECT_FALSE(OpenDefault(port));
    EXPECT_EQ(port.OpenFailureHint(), "> " + pty_.SlavePath() +
                                          " is busy with another program: minicom (pid " +
                                          std::to_string(minicom.Pid()) + ")");
    EXPECT_EQ(locks_.ReadFile(LockName()), AsciiPid(minicom.Pid()));

    // Its lock file outlives it: stale now, replaced by ours while we hold the port.
    minicom.Kill();
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
    ASSERT_TRUE(OpenDefault(port));
    EXPECT_EQ(locks_.ReadFile(LockName()), AsciiPid(getpid()));
    port.Close();
    EXPECT_FALSE(LockExists());
}

TEST_F(SerialOccupancyTest, AnUnreadableLockFileKeepsThePortAndIsNamed) {
    ASSERT_TRUE(locks_.WriteFile(LockName(), ""));
    CSerialPort port;
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
    EXPECT_FALSE(OpenDefault(port));
    EXPECT_EQ(port.OpenFailureHint(), "> " + pty_.SlavePath() +
                                          " is busy with another program (lock file " +
                                          locks_.PathOf(LockName()) + ")");
    EXPECT_EQ(locks_.ReadFile(LockName()), "");
}

// A refused open gives back the lock file it took.
TEST_F(SerialOccupancyTest, ARefusedOpenLeavesNoLockFile) {
    CSerialPort port;
    EXPECT_FALSE(test::OpenPortAt(port, kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 4));
    EXPECT_EQ(port.OpenFailureHint(), "> " + pty_.SlavePath() + " does not take the line settings");
    EXPECT_FALSE(LockExists());
    const int other = pty_.OpenSlave();
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(OpenDefault(port));
    EXPECT_EQ(port.OpenFailureHint(), "> " + pty_.SlavePath() + " is busy with another program");
    EXPECT_FALSE(LockExists());
}

// Another run of the utility is killed while it holds the port; the pseudo-terminal keeps its
// exclusive flag because the device's side stays open.
TEST_F(SerialOccupancyTest, AnExclusiveFlagLeftByAKilledRunIsTakenOver) {
    OtherProgram earlier("quorvane-cli", [this] {
        static CSerialPort held;  // stays open until the kill
        return OpenDefault(held);
    });
    ASSERT_TRUE(earlier.Succeeded());
    const int earlierPid = earlier.Pid();

    // While it runs, it is refused by name.
    CSerialPort port;
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
    EXPECT_FALSE(OpenDefault(port));
    EXPECT_EQ(port.OpenFailureHint(), "> " + pty_.SlavePath() +
                                          " is busy with another program: quorvane-cli (pid " +
                                          std::to_string(earlierPid) + ")");

    earlier.Kill();
    if (geteuid() == 0) {
        // An ordinary user cannot get past the flag: told why, and what to do.
        ASSERT_EQ(chmod(pty_.SlavePath().c_str(), 0666), 0);
        ASSERT_EQ(chmod(locks_.Path().c_str(), 0755), 0);
        const std::string hint = HintOfAnUnprivilegedOpen();
        if (hint != kNoUnprivilegedUser) {
            EXPECT_EQ(hint, "> " + pty_.SlavePath() +
                                " is still held for a program that has ended (pid " +
                                std::to_string(earlierPid) +
                                "): close and reopen the program at its other end, or unplug "
                                "and replug the device");
        }
        EXPECT_EQ(locks_.ReadFile(LockName()), AsciiPid(earlierPid));
    }
    const int probe = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        GTEST_SKIP() << "only a privileged opener gets past a left-over exclusive flag";
    }
    int exclusive = 0;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    ASSERT_EQ(exclusive, 1) << "the fixture no longer leaves the flag behind";

    // A live opener holding the flock still keeps it.
    ASSERT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
    EXPECT_FALSE(OpenDefault(port));
    // That refused attempt kept the knowledge that the flag is a dead process's.
    EXPECT_EQ(locks_.ReadFile(LockName()), AsciiPid(earlierPid));
    ASSERT_EQ(flock(probe, LOCK_UN), 0);
    close(probe);

    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
    ASSERT_TRUE(OpenDefault(port));
    EXPECT_EQ(locks_.ReadFile(LockName()), AsciiPid(getpid()));
    // Taken over, it is ours exclusively again.
    CSerialPort second;
    EXPECT_FALSE(OpenDefault(second));
    ASSERT_TRUE(pty_.WriteMaster({0x51, 0x56}));
    port.Close();
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
}

}  // namespace
}  // namespace quorvane
