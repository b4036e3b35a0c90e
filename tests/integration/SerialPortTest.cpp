/*
 * Exercises a serial port object against a pseudo-terminal: the port opens the slave side while
 * the test plays the device on the master side. The fixture maps COM3 to the slave's path, so a
 * test opens by index and reaches the terminal through that mapping. Bytes written to the master
 * return through the port's receive callback, where they are gathered under a mutex for the test
 * thread to await with a time limit; bytes the port sends are read back from the master. A derived
 * fixture holds its own slave descriptor to see which settings the kernel really has. The last
 * test puts the framed link on the same line and waits for a decoded reply instead of raw bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/CSerialLink.h"
#include "link/CSerialPort.h"
#include "link/PortEnumeration.h"
#include "link/SerialLineSettings.h"
#include "platform/StringTable.h"
#include "protocol/Requests.h"
#include "support/PortAt.h"
#include "support/PtyPair.h"

namespace quorvane {
namespace {

using test::PtyPair;
using test::ScopedPortsEnv;
using Clock = std::chrono::steady_clock;

// The port under test is COM3 (index 2), so that the index-to-name step is exercised too.
constexpr int kPortIndex = 2;

// Collects everything the reader hands over.
class CollectingPort : public CSerialPort {
public:
    // Closing here and not in the base destructor matters: by the time the base is destroyed, the
    // mutex and buffer below are gone and OnReceive no longer resolves to this class, so a reader
    // still delivering would touch dead members.
    ~CollectingPort() override { Close(); }

    // The bytes received so far, once at least count have come or timeoutMs has passed.
    std::vector<uint8_t> WaitFor(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before the first sleep and after each wake, so bytes that came
        // before the call count and a spurious wake does not end the wait. The result is dropped
        // on purpose: after a time-out the caller gets the short vector, and its comparison shows
        // what is missing.
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return received_.size() >= count; });
        return received_;
    }
    int LargestChunk() {
        std::lock_guard<std::mutex> lock(mutex_);
        return largestChunk_;
    }

protected:
    void OnReceive(const uint8_t* bytes, int count) override {
        {
            // The inner scope frees the mutex before the notify, so the woken waiter can take it
            // at once. Buffer and chunk maximum change under one lock and therefore agree with
            // each other.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.insert(received_.end(), bytes, bytes + count);
            largestChunk_ = std::max(largestChunk_, count);
        }
        arrived_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<uint8_t> received_;
    int largestChunk_ = 0;
};

// The low byte of i * 7 alone repeats after 256 bytes, which would hide a lost or doubled block of
// that size. The i / 251 term shifts the sequence: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF
// = 1.
std::vector<uint8_t> Pattern(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// User plus system time of the whole process, all threads together, so a reader that spins is
// counted even while the test thread sleeps.
long CpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.IsOpen()); }

    bool OpenDefault(CSerialPort& port) {
        return test::OpenPortAt(port, kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 8);
    }

    // Must stay declared before env_, whose initializer asks it for the slave path; members are
    // built in declaration order.
    PtyPair pty_;
    ScopedPortsEnv env_{"COM3=" + pty_.SlavePath()};
};

TEST_F(SerialPortTest, OpensTheDeviceThatItsComNameMapsTo) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.DevicePath(), pty_.SlavePath());
    EXPECT_EQ(port.OpenNote(), "");
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DevicePath(), "");
    // The second Close finds nothing open and has to return quietly, because the destructor of
    // CollectingPort calls it once more.
    port.Close();  // closing twice is harmless
}

TEST_F(SerialPortTest, OpenFailsAndHoldsNothingWhenThePortCannotBeUsed) {
    char fileName[] = "/tmp/quorvane-not-a-tty-XXXXXX";
    const int file = mkstemp(fileName);
    ASSERT_GE(file, 0);
    close(file);
    // This mapping replaces the fixture's for the length of the test, so COM3 has to be listed
    // again for the cases that reach the real terminal. Indexes count from 0: COM5 is index 4,
    // COM6 is index 5, and index 0 (COM1) is left out for the first case.
    ScopedPortsEnv env("COM3=" + pty_.SlavePath() +
                       ",COM5=/nonexistent/tty,COM6=" + std::string(fileName));
    struct Case {
        const char* what;
        int portIndex, baud, parity, stopBits, byteSize;
    };
    const Case cases[] = {
        {"name not in the list", 0, 9600, PARITY_NONE, STOPBITS_ONE, 8},
        {"negative index", -1, 9600, PARITY_NONE, STOPBITS_ONE, 8},
        {"device absent", 4, 9600, PARITY_NONE, STOPBITS_ONE, 8},
        {"not a terminal", 5, 9600, PARITY_NONE, STOPBITS_ONE, 8},
        {"baud 0", kPortIndex, 0, PARITY_NONE, STOPBITS_ONE, 8},
        {"parity 5", kPortIndex, 9600, 5, STOPBITS_ONE, 8},
        {"stop bits 3", kPortIndex, 9600, PARITY_NONE, 3, 8},
        {"4 data bits", kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 4},
        {"9 data bits", kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 9},
    };
    for (const Case& c : cases) {
        CollectingPort port;
        EXPECT_FALSE(test::OpenPortAt(port, c.portIndex, c.baud, c.parity, c.stopBits, c.byteSize))
            << c.what;
        EXPECT_FALSE(port.IsOpen()) << c.what;
        // A refused open leaves neither the exclusive flag nor the lock behind.
        EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1) << c.what;
    }
    unlink(fileName);
}

TEST_F(SerialPortTest, OpenOnAnOpenPortReopensIt) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    // No Close comes first. The bytes sent afterwards show that the reader is running on the
    // reopened descriptor, not just that the call returned true.
    ASSERT_TRUE(test::OpenPortAt(port, kPortIndex, 19200, PARITY_EVEN, STOPBITS_ONE, 7));
    ASSERT_TRUE(pty_.WriteMaster({1, 2, 3}));
    EXPECT_EQ(port.WaitFor(3, 2000), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SerialPortTest, APortHeldByOurselvesIsNeitherFreeNorOpenable) {
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
    CollectingPort first;
    CollectingPort second;
    ASSERT_TRUE(OpenDefault(first));
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
    // Both objects live in one process, so the refusal cannot rest on telling processes apart.
    EXPECT_FALSE(OpenDefault(second));
    // The refused opener did not disturb the holder.
    ASSERT_TRUE(pty_.WriteMaster({0x51, 0x56}));
    EXPECT_EQ(first.WaitFor(2, 2000), (std::vector<uint8_t>{0x51, 0x56}));

    first.Close();
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
    EXPECT_TRUE(OpenDefault(second));
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0);
}

TEST_F(SerialPortTest, APortHeldByAnotherProgramIsNeitherFreeNorOpenable) {
    // Each way of holding a port is a pair of calls on the same foreign descriptor. TIOCEXCL makes
    // the kernel refuse further opens by ordinary users, while flock is advisory and stops only an
    // opener that tries for the lock itself, so the two need separate cases.
    struct Holder {
        const char* what;
        int (*take)(int fd);
        int (*release)(int fd);
    };
    const Holder holders[] = {
        {"TIOCEXCL", [](int fd) { return ioctl(fd, TIOCEXCL); },
         [](int fd) { return ioctl(fd, TIOCNXCL); }},
        {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); },
         [](int fd) { return flock(fd, LOCK_UN); }},
    };
    const int other = pty_.OpenSlave();
    ASSERT_GE(other, 0);
    for (const Holder& holder : holders) {
        ASSERT_EQ(holder.take(other), 0) << holder.what;
        // Lives for one round only: its destructor closes the port, without which the next holder
        // could not take the terminal.
        CollectingPort port;
        EXPECT_EQ(test::IsPortAtFree(kPortIndex), 0) << holder.what;
        EXPECT_FALSE(OpenDefault(port)) << holder.what;
        ASSERT_EQ(holder.release(other), 0) << holder.what;
        EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1) << holder.what;
        EXPECT_TRUE(OpenDefault(port)) << holder.what;
    }
}

TEST_F(SerialPortTest, IsPortFreeRefusesNamesOutsideTheList) {
    EXPECT_EQ(test::IsPortAtFree(0), 0);
    EXPECT_EQ(test::IsPortAtFree(-1), 0);
    // The control case: the same call says 1 for a listed name, so the zeros above come from the
    // names and not from a busy terminal.
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
}

// The line settings as the kernel keeps them for the slave, read through a descriptor that the
// test opened before the port was taken. The slave starts cooked, with flow control on, so
// that the open has something to clear.
class LineSettingsTest : public SerialPortTest {
protected:
    void SetUp() override {
        SerialPortTest::SetUp();
        // Opened ahead of the port because an exclusive port would refuse a later open; a
        // descriptor that is already open keeps working and sees the same terminal settings.
        slave_ = pty_.OpenSlave();
        ASSERT_GE(slave_, 0);
        termios cooked{};
        ASSERT_EQ(tcgetattr(slave_, &cooked), 0);
        // From here on each setting is the opposite of what OpenAndReadBack expects, so a setting
        // that the open forgot to change shows up as a failure instead of passing by luck.
        cooked.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_oflag |= OPOST;
        cooked.c_cflag |= CRTSCTS;
        cooked.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
        // Nonzero on purpose, since the port is expected to leave both at 0.
        cooked.c_cc[VMIN] = 1;
        cooked.c_cc[VTIME] = 3;
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &cooked), 0);
    }

    // Opens with the given line and returns what the kernel reports; the settings that hold for
    // every line are checked here.
    LineSettings OpenAndReadBack(CSerialPort& port, int baud, int parity, int stopBits,
                                 int byteSize, const std::string& what) {
        LineSettings line;
        EXPECT_TRUE(test::OpenPortAt(port, kPortIndex, baud, parity, stopBits, byteSize)) << what;
        EXPECT_TRUE(ReadLineSettings(slave_, &line)) << what;
        EXPECT_TRUE(line.raw) << what;
        EXPECT_FALSE(line.hardwareFlowControl) << what;
        EXPECT_FALSE(line.softwareFlowControl) << what;
        EXPECT_TRUE(line.ignoresModemLines) << what;
        EXPECT_TRUE(line.receiverEnabled) << what;
        // With both values 0 a raw read returns at once with whatever is there, so the waiting has
        // to be done outside the read.
        EXPECT_EQ(line.minBytes, 0) << what;
        EXPECT_EQ(line.interByteTime, 0) << what;
        // Closed only after the settings were read, so they are those of an open port. The
        // caller's port object stays usable for questions such as OpenNote.
        port.Close();
        return line;
    }

    int slave_ = -1;
};

TEST_F(LineSettingsTest, EveryBaudRateOfTheWorksheetTableReachesTheLine) {
    // 14400 and 56000 have no B constant in Linux's termios, so they prove that a rate can be set
    // as a plain number and is not rounded to a neighbour.
    const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 115200};
    for (int rate : rates) {
        CollectingPort port;
        const std::string what = "baud " + std::to_string(rate);
        const LineSettings line = OpenAndReadBack(port, rate, PARITY_NONE, STOPBITS_ONE, 8, what);
        EXPECT_EQ(line.outputBaud, static_cast<unsigned>(rate)) << what;
        EXPECT_EQ(line.inputBaud, static_cast<unsigned>(rate)) << what;
    }
}

TEST_F(LineSettingsTest, EveryParityReachesTheLine) {
    // A pseudo-terminal clears "parity enabled" whatever is asked, but keeps the odd and stick
    // flags; the request itself is checked in full.
    struct Case {
        int parity;
        const char* what;
        bool enabled, odd, stick;
    };
    // Mark and space are both stick parity and differ in the odd flag: set for mark, clear for
    // space. Since even also leaves odd clear, only the stick flag tells space from even.
    const Case cases[] = {
        {PARITY_NONE, "none", false, false, false}, {PARITY_ODD, "odd", true, true, false},
        {PARITY_EVEN, "even", true, false, false},  {PARITY_MARK, "mark", true, true, true},
        {PARITY_SPACE, "space", true, false, true},
    };
    for (const Case& c : cases) {
        CollectingPort port;
        const LineSettings line = OpenAndReadBack(port, 9600, c.parity, STOPBITS_ONE, 8, c.what);
        EXPECT_EQ(line.oddParity, c.odd) << c.what;
        EXPECT_EQ(line.stickParity, c.stick) << c.what;

        // Computed from the arguments alone, without a device, so the enabled flag can be checked
        // here although the terminal would drop it.
        LineSettings requested;
        ASSERT_TRUE(RequestedLineSettings(9600, c.parity, STOPBITS_ONE, 8, &requested));
        EXPECT_EQ(requested.parityEnabled, c.enabled) << c.what;
        EXPECT_EQ(requested.oddParity, c.odd) << c.what;
        EXPECT_EQ(requested.stickParity, c.stick) << c.what;
    }
}

TEST_F(LineSettingsTest, EveryDataBitCountIsRequested) {
    // A pseudo-terminal always reports 8 data bits, so only the request can show the count;
    // the open must still succeed with each.
    for (int bits = 5; bits <= 8; ++bits) {
        CollectingPort port;
        const std::string what = std::to_string(bits) + " data bits";
        // The returned settings are ignored; the call is made for the checks inside it, that the
        // open succeeds and the line comes up raw.
        OpenAndReadBack(port, 9600, PARITY_NONE, STOPBITS_ONE, bits, what);
        LineSettings requested;
        ASSERT_TRUE(RequestedLineSettings(9600, PARITY_NONE, STOPBITS_ONE, bits, &requested));
        EXPECT_EQ(requested.dataBits, bits) << what;
        EXPECT_FALSE(requested.parityEnabled) << what;
        EXPECT_TRUE(requested.raw) << what;
        EXPECT_FALSE(requested.hardwareFlowControl) << what;
        EXPECT_FALSE(requested.softwareFlowControl) << what;
    }
}

TEST_F(LineSettingsTest, OneAndAHalfStopBitsOpenAsTwoWithANote) {
    struct Case {
        int stopBits;
        const char* what;
        bool two;
        bool note;
    };
    const Case cases[] = {
        {STOPBITS_ONE, "one", false, false},
        {STOPBITS_ONE_AND_HALF, "one and a half", true, true},
        {STOPBITS_TWO, "two", true, false},
    };
    for (const Case& c : cases) {
        CollectingPort port;
        const LineSettings line = OpenAndReadBack(port, 9600, PARITY_NONE, c.stopBits, 8, c.what);
        EXPECT_EQ(line.twoStopBits, c.two) << c.what;
        // Read after the helper has closed the port, so the note must survive Close. The expected
        // text is built from the string table, which lets the wording change without touching this
        // test.
        EXPECT_EQ(port.OpenNote(), c.note ? FormatText(LoadString(9000), "COM3") : "") << c.what;
    }
    // The note belongs to the open that caused it.
    CollectingPort port;
    // One object is opened twice without a Close between, so the second open itself has to clear
    // the note.
    ASSERT_TRUE(test::OpenPortAt(port, kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE_AND_HALF, 8));
    EXPECT_NE(port.OpenNote().find("COM3"), std::string::npos);
    ASSERT_TRUE(test::OpenPortAt(port, kPortIndex, 9600, PARITY_NONE, STOPBITS_ONE, 8));
    EXPECT_EQ(port.OpenNote(), "");
}

TEST_F(SerialPortTest, WrittenBytesReachTheDevice) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    // The pattern includes bytes that a cooked line would alter: byte 38 is 266 & 0xFF = 10, a
    // line feed, which output processing can expand to two bytes. An exact match therefore also
    // shows that the line is raw.
    const std::vector<uint8_t> request = Pattern(300);
    ASSERT_TRUE(port.Write(request.data(), static_cast<int>(request.size())));
    EXPECT_EQ(pty_.ReadMaster(request.size(), 2000), request);
}

TEST_F(SerialPortTest, AWriteLargerThanTheDriverBufferIsResumedUntilAllIsOut) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    const std::vector<uint8_t> request = Pattern(256 * 1024);
    std::vector<uint8_t> seen;
    // The master has to be drained while Write runs; with nobody reading, the terminal's buffer
    // would fill and the write could not finish.
    std::thread device([&] { seen = pty_.ReadMaster(request.size(), 10000); });
    // EXPECT and not ASSERT: a fatal failure would return past the join, and destroying a joinable
    // std::thread ends the whole process.
    EXPECT_TRUE(port.Write(request.data(), static_cast<int>(request.size())));
    device.join();
    EXPECT_EQ(seen.size(), request.size());
    EXPECT_EQ(seen, request);
}

TEST_F(SerialPortTest, WriteIsRefusedWhenClosedOrHungUp) {
    CollectingPort port;
    const uint8_t byte = 0x7E;
    EXPECT_FALSE(port.Write(&byte, 1));
    ASSERT_TRUE(OpenDefault(port));
    // The port object still counts as open here, so this refusal has to come from the hung-up
    // line, unlike the ones before the open and after the Close.
    pty_.CloseMaster();
    EXPECT_FALSE(port.Write(&byte, 1));
    port.Close();
    EXPECT_FALSE(port.Write(&byte, 1));
}

TEST_F(SerialPortTest, ReceivedBytesArriveInOrderInChunksOfAtMost2048) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    const std::vector<uint8_t> stream = Pattern(20000);
    // In pieces, as a device would send them, with the reader catching up in between.
    for (size_t at = 0; at < stream.size(); at += 5000) {
        // The end iterator is at + 5000 without a clamp, so the stream length must stay a multiple
        // of 5000; 20000 gives four full pieces.
        ASSERT_TRUE(pty_.WriteMaster(
            std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                 stream.begin() + static_cast<std::ptrdiff_t>(at + 5000))));
    }
    EXPECT_EQ(port.WaitFor(stream.size(), 5000), stream);
    // Guards the next check, which a maximum of 0 would pass without a single chunk having been
    // recorded.
    EXPECT_GT(port.LargestChunk(), 0);
    EXPECT_LE(port.LargestChunk(), 2048);
}

TEST_F(SerialPortTest, CloseReturnsPromptlyWhileTheReaderWaits) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    // Gives the reader time to settle into its wait, so that Close has to wake it rather than
    // catch it starting up.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Clock::time_point start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(test::IsPortAtFree(kPortIndex), 1);
}

TEST_F(SerialPortTest, AHungUpLineDoesNotKeepTheReaderBusy) {
    CollectingPort port;
    ASSERT_TRUE(OpenDefault(port));
    pty_.CloseMaster();  // the slave now reports a hang-up on every poll
    // Lets the reader notice the hang-up first, which keeps that one-time cost out of the
    // measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long cpuBefore = CpuMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long cpuUsed = CpuMicroseconds() - cpuBefore;
    // A reader that spun on the hang-up would use about the whole 300 ms.
    EXPECT_LT(cpuUsed, 100000) << "reader used " << cpuUsed << " us of CPU in 300 ms";

    const Clock::time_point start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

// Noise that starts like a long reply is only found out by the silence behind it: the reader
// must notice that silence soon enough for the real reply to meet the default reply time-out.
TEST_F(SerialPortTest, TheReplyBehindAFalseStartMeetsTheDefaultReplyTimeOut) {
    constexpr int kDefaultReplyTimeoutMs = 100;
    // Declared before the link, which is given its address, so that it is destroyed after the
    // link.
    ReplyArea area;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link));
    link.SetReplyArea(&area);
    link.SetAddressLength(1);
    // Cleared before anything is sent, so that the wait below can only be met by this reply.
    link.ResetEvent(ReplyEvent::Reply);
    const Frame status = FrameBuilder(RPL_STATUS).Add(0x22).Finish();
    // The false start and the real frame go out in one write, so no pause separates them; the
    // silence comes only after the last byte of the real frame.
    std::vector<uint8_t> line = {'Q', 'V', RPL_WARNING, 0x01, 0x05, 200};
    for (uint8_t byte : status) {
        line.push_back(byte);
    }
    ASSERT_TRUE(pty_.WriteMaster(line));
    ASSERT_EQ(link.WaitReply(ReplySlot::Status, kDefaultReplyTimeoutMs), WAIT_OBJECT_0);
    uint8_t out[8] = {};
    // The count that CopySlot returns sets the end of the compared range, so leftover noise or a
    // truncated frame fails the comparison. The buffer must be large enough for the whole status
    // frame.
    EXPECT_EQ(std::vector<uint8_t>(out, out + link.CopySlot(ReplySlot::Status, out, sizeof out)),
              status);
}

}  // namespace
}  // namespace quorvane
