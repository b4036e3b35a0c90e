/*
 * Checks the frame trace end to end: frames are fed to the serial and datagram links or recorded
 * directly, and the trace file is read back and compared line by line. The trace is one
 * process-wide instance, so the fixture gives each test its own directory and stops the trace
 * afterwards. Whatever the links report while it runs lands in that file, with no trace object
 * passed to them. The parameterised suite at the end points the trace at targets it must refuse
 * and compares the exact error text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "link/CSerialLink.h"
#include "link/CUdpLink.h"
#include "link/FrameTrace.h"
#include "protocol/Requests.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The lines of a trace without their time stamps ("12.345 ms "), which no test can know.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // For "12.345 ms serial bad" the marker is found at index 6, so the text from index 10,
    // "serial bad", is kept. A line without a stamp gets a visible prefix instead, so a missing
    // stamp fails the comparison.
    for (std::string line; std::getline(in, line);) {
        const size_t ms = line.find(" ms ");
        lines.push_back(ms == std::string::npos ? "(no stamp) " + line : line.substr(ms + 4));
    }
    return lines;
}

class FrameTraceTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a trace left running can't reach the
    // next test. It also runs before dir is destroyed.
    void TearDown() override { FrameTrace::Instance().Stop(); }

    // An ASSERT returns only from this helper, not from the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test too.
    void Start() {
        std::string error;
        ASSERT_TRUE(FrameTrace::Instance().Start(path, &error)) << error;
    }

    // Must stay declared before path, whose initialiser uses it: members are initialised in order
    // of declaration.
    TempDir dir;
    std::string path = dir.PathOf("trace.txt");
};

TEST_F(FrameTraceTest, IsOffUntilStartedAndWritesNothingOnceStopped) {
    CSerialLink link;
    ReplyArea area;
    link.SetReplyArea(&area);
    link.SetAddressLength(1);
    const Frame status = FrameBuilder(RPL_STATUS).Add(0x00).Finish();
    EXPECT_FALSE(FrameTrace::On());
    link.OnReceive(status.data(), static_cast<int>(status.size()));

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(FrameTrace::On());
    link.OnReceive(status.data(), static_cast<int>(status.size()));
    FrameTrace::Instance().Stop();
    EXPECT_FALSE(FrameTrace::On());
    link.OnReceive(status.data(), static_cast<int>(status.size()));

    // The same frame was delivered before, during and after the trace, so exactly one line proves
    // that both switches took effect. The last byte is the low byte of the sum of the others: 51 +
    // 56 + 00 + 00 = A7.
    EXPECT_EQ(Lines(dir.ReadFile("trace.txt")),
              std::vector<std::string>{"serial received: 51 56 00 00 A7"});
}

TEST_F(FrameTraceTest, AppendsToAnExistingFileAndMakesANewOneForTheUserAlone) {
    ASSERT_TRUE(dir.WriteFile("trace.txt", "earlier line\n"));
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint8_t frame[] = {0x51, 0x56, 0x00, 0x22, 0xC9};
    FrameTrace::Instance().Record(FrameTrace::Event::Sent, "COM2 /dev/x", frame, 5);
    FrameTrace::Instance().Stop();
    const std::string text = dir.ReadFile("trace.txt");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the old text is still the file's beginning.
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
    // Only the last line is compared, because the earlier one has no stamp.
    EXPECT_EQ(Lines(text).back(), "COM2 /dev/x sent: 51 56 00 22 C9");

    const std::string fresh = dir.PathOf("new.txt");
    std::string error;
    ASSERT_TRUE(FrameTrace::Instance().Start(fresh, &error)) << error;
    struct stat status {};
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The windows take the trace from QUORVANE_TRACE: unset or empty is no trace and no error.
TEST_F(FrameTraceTest, TheEnvironmentNamesTheTraceOfTheWindows) {
    std::string error;
    // The cast gives both entries the type const char*; a bare nullptr beside a string literal
    // would leave the list's type undeducible.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv env("QUORVANE_TRACE", unset);
        EXPECT_TRUE(FrameTrace::Instance().StartFromEnvironment(&error));
        EXPECT_FALSE(FrameTrace::On());
    }
    {
        ScopedEnv env("QUORVANE_TRACE", path.c_str());
        EXPECT_TRUE(FrameTrace::Instance().StartFromEnvironment(&error)) << error;
        EXPECT_TRUE(FrameTrace::On());
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
    }
    // The trace started in the block above is still on. Stopping it here makes the last On() check
    // speak of the refused start alone.
    FrameTrace::Instance().Stop();
    ScopedEnv env("QUORVANE_TRACE", dir.Path().c_str());
    EXPECT_FALSE(FrameTrace::Instance().StartFromEnvironment(&error));
    EXPECT_EQ(error, "Trace file " + dir.Path() + " cannot be used: Is a directory");
    EXPECT_FALSE(FrameTrace::On());
}

// The serial link's stream, as support reads it back: noise skipped, a request echo skipped, a
// reply received, a bad one marked, and a false start that the line's silence ends.
TEST_F(FrameTraceTest, TheSerialLinkMarksBadFramesAndResynchronisations) {
    CSerialLink link;
    ReplyArea area;
    link.SetReplyArea(&area);
    link.SetAddressLength(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    // The echoed request yields two trace lines: it is given up at FF, the byte after the magic,
    // and the remaining 45 4E 39 is then skipped like noise until the next 51 56. The wrong
    // checksum is 00 where 51 + 56 + 00 + 22 gives C9.
    const Bytes stream = {0x00, 0x13,                           // noise
                          0x51, 0x56, 0xFF, 0x45, 0x4E, 0x39,   // our Enumerate, echoed
                          0x51, 0x56, 0x00, 0x22, 0xC9,         // a status reply
                          0x51, 0x56, 0x00, 0x22, 0x00,         // one with a wrong checksum
                          0x51, 0x56, 0x30, 0x01, 0x05, 0xC8};  // a warning that never ends
    link.OnReceive(stream.data(), static_cast<int>(stream.size()));
    // The final six bytes start like a frame but don't complete one, so it takes the idle call to
    // have them reported.
    link.OnIdle();
    // The file is read while the trace is still on, so records must reach it without waiting for
    // Stop.
    EXPECT_EQ(Lines(dir.ReadFile("trace.txt")),
              (std::vector<std::string>{
                  "serial resync: 00 13 (no magic)",
                  "serial resync: 51 56 FF (not a reply)",
                  "serial resync: 45 4E 39 (no magic)",
                  "serial received: 51 56 00 22 C9",
                  "serial bad: 51 56 00 22 00 (checksum fails)",
                  "serial resync: 51 56 30 01 05 C8 (unfinished at a silence)",
              }));
}

// Each datagram is judged whole: the Enumerate request that takes two lines on the serial stream
// is one dropped line here.
TEST_F(FrameTraceTest, TheDatagramLinkNamesThePeerAndMarksDroppedDatagrams) {
    CUdpLink link;
    ReplyArea area;
    link.SetReplyArea(&area);
    link.SetAddressLength(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    const ReplySender peer{"127.0.0.2", 20822};
    const Frame status = FrameBuilder(RPL_STATUS).Add(0x00).Finish();
    const Frame request = BuildEnumerateRequest();
    const Bytes noise = {0x01, 0x02, 0x03};
    const Bytes bad = {0x51, 0x56, 0x00, 0x00, 0x00};
    // The braced list compiles only because Frame and Bytes are the same type. Its order is the
    // order of the expected lines.
    for (const Bytes& datagram : {status, request, noise, bad}) {
        link.OnReceive(datagram.data(), static_cast<int>(datagram.size()), peer);
    }
    // The link is not open: the send is refused, and the trace says so.
    link.SendFrame(request.data(), static_cast<int>(request.size()), SendTarget{true, "", 20822});
    EXPECT_EQ(Lines(dir.ReadFile("trace.txt")),
              (std::vector<std::string>{
                  "udp 127.0.0.2:20822 received: 51 56 00 00 A7",
                  "udp 127.0.0.2:20822 dropped: 51 56 FF 45 4E 39 (a request)",
                  "udp 127.0.0.2:20822 dropped: 01 02 03 (no frame)",
                  "udp 127.0.0.2:20822 bad: 51 56 00 00 00 (checksum fails)",
              }));
}

// make is a plain function pointer, so the lambdas below can't capture anything; the directory
// reaches them as an argument.
struct RefusedCase {
    const char* name;
    // Makes what the trace is pointed at inside dir; returns its path, empty to skip the case.
    std::string (*make)(const TempDir& dir);
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceFileRefused : public FrameTraceTest,
                         public ::testing::WithParamInterface<RefusedCase> {};

// Nothing but a regular file of the user takes frames, and what was there is left as it was.
TEST_P(TraceFileRefused, WithAClearMessage) {
    const RefusedCase& c = GetParam();
    // The target is made while the test runs, inside this test's own directory, not when the suite
    // is registered.
    const std::string target = c.make(dir);
    if (target.empty()) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    std::string error;
    EXPECT_FALSE(FrameTrace::Instance().Start(target, &error));
    EXPECT_FALSE(FrameTrace::On());
    EXPECT_EQ(error, "Trace file " + target + " cannot be used: " + c.reason);
    // Each case writes this file first. For the symbolic link it is the link's target, so a frame
    // written through the link would show here.
    EXPECT_EQ(dir.ReadFile("kept.txt"), "kept\n");
}

// The function at the end turns each case's name into the test's suffix, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, TraceFileRefused,
    ::testing::Values(RefusedCase{"SymbolicLink",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      const std::string link = d.PathOf("link.txt");
                                      // A failure returns text that isn't empty, so the case fails
                                      // on the message instead of being skipped.
                                      return symlink(d.PathOf("kept.txt").c_str(), link.c_str()) ==
                                                     0
                                                 ? link
                                                 : std::string("symlink failed");
                                  },
                                  "it is a symbolic link, which is not followed"},
                      RefusedCase{"Directory",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      return d.Path();
                                  },
                                  "Is a directory"},
                      RefusedCase{"Pipe",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      const std::string fifo = d.PathOf("fifo");
                                      mkfifo(fifo.c_str(), 0600);
                                      // A reader, left open until the test process ends, lets
                                      // the trace's open succeed: only the type check refuses.
                                      static_cast<void>(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
                                      return fifo;
                                  },
                                  "it is not a regular file"},
                      RefusedCase{"PipeWithoutReader",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      // Opening a pipe for writing with no reader either blocks
                                      // or, with O_NONBLOCK, fails with ENXIO. Neither may show:
                                      // the test expects the same type message as for the pipe
                                      // with a reader.
                                      const std::string fifo = d.PathOf("lonely-fifo");
                                      mkfifo(fifo.c_str(), 0600);
                                      return fifo;
                                  },
                                  "it is not a regular file"},
                      RefusedCase{"Device",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      // The device normally belongs to root, so for an ordinary
                                      // user the type must be reported ahead of the ownership.
                                      return std::string("/dev/null");
                                  },
                                  "it is not a regular file"},
                      RefusedCase{"AnotherUsersFile",
                                  [](const TempDir& d) {
                                      d.WriteFile("kept.txt", "kept\n");
                                      const std::string other = d.PathOf("other.txt");
                                      d.WriteFile("other.txt", "");
                                      // Only root can give a file away, and root could also open
                                      // it afterwards, so the refusal has to come from the
                                      // ownership check and not from permissions. If chown fails
                                      // even for root, the empty path skips the case.
                                      if (geteuid() != 0 ||
                                          chown(other.c_str(), 65534, 65534) != 0) {
                                          return std::string();
                                      }
                                      return other;
                                  },
                                  "it belongs to another user"}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace quorvane::test
