/*
 * Talks to a simulated device over a pseudo-terminal and checks its answers byte by byte. A test
 * first calls Serve with a text description, which starts the device and opens a client on the
 * slave path; until then there is no client to use. The client gathers incoming bytes in a buffer
 * and cuts reply frames from it, so bytes left over from one step are still there in the next.
 * Scripts in the description make the device answer with chosen statuses, delays or faults, and
 * the record of received frames tells a silent device from a request still on its way.
 */
#include "sim/SimSerialEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"
#include "protocol/Requests.h"
#include "sim/SimDevice.h"
#include "support/SimSerialRig.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// An upper limit for waiting, not a pause: the loops that use it stop as soon as the bytes they
// need are there.
constexpr int kReplyWaitMs = 2000;

// Counts on the steady clock, so a change of the system time cannot disturb it. Fractions are cut
// off: 399.9 ms gives 399, which fails a check for at least 400.
long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The utility's end of the line, kept to plain terminal calls: the slave opened raw.
class PtyClient {
public:
    explicit PtyClient(const std::string& path, speed_t speed = B38400) {
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal. O_NONBLOCK makes
        // reads and writes return at once, leaving the waiting to poll with its time limits. If
        // the open fails, fd_ stays -1 and IsOpen tells the caller.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            return;
        }
        termios settings{};
        tcgetattr(fd_, &settings);
        // Raw mode switches off echo, line buffering and character translation. Otherwise the
        // terminal itself would send the simulator's replies back to it and alter some of the
        // binary bytes.
        cfmakeraw(&settings);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        tcsetattr(fd_, TCSANOW, &settings);
        // Drops input still waiting on the terminal, such as replies that an earlier client left
        // unread.
        tcflush(fd_, TCIOFLUSH);
    }
    ~PtyClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    void Write(const Frame& bytes) {
        size_t done = 0;
        const auto start = Clock::now();
        while (done < bytes.size() && MsSince(start) < kReplyWaitMs) {
            // May take just part of the data, or none when the buffer is full; done keeps the
            // position, and the poll below waits up to 10 ms for room before the next try.
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd pfd{fd_, POLLOUT, 0};
                poll(&pfd, 1, 10);
            }
        }
        ASSERT_EQ(done, bytes.size());
    }

    // Exactly count bytes, or fewer when they do not come within timeoutMs.
    Frame ReadBytes(size_t count, int timeoutMs) {
        const auto start = Clock::now();
        while (pending_.size() < count && MsSince(start) < timeoutMs) {
            Pump(static_cast<int>(timeoutMs - MsSince(start)));
        }
        // Takes at most what has arrived and leaves the rest for the next call. With a time limit
        // of 0 the loop above is skipped, which is how ReadReply removes a frame that is already
        // complete.
        size_t n = std::min(count, pending_.size());
        Frame out(pending_.begin(), pending_.begin() + static_cast<long>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        return out;
    }

    // One reply frame, cut by the reply length rules; empty when none comes in time.
    Frame ReadReply(int addressLength, int timeoutMs = kReplyWaitMs) {
        const auto start = Clock::now();
        while (true) {
            // Measured anew after every read, and before the time check, so a frame that is
            // already in the buffer is returned even when the time is up.
            ReplyLength length = MeasureReply(pending_.data(), static_cast<int>(pending_.size()),
                                              addressLength, true);
            if (length.status == LengthStatus::Complete) {
                return ReadBytes(static_cast<size_t>(length.length), 0);
            }
            if (length.status == LengthStatus::NotAReply) {
                // The third byte of a frame is its type. The bytes stay in the buffer on this
                // path, and the empty result makes the caller's own checks fail too.
                ADD_FAILURE() << "not a reply: type " << int(pending_[2]);
                return {};
            }
            if (MsSince(start) >= timeoutMs) {
                return {};
            }
            Pump(static_cast<int>(timeoutMs - MsSince(start)));
        }
    }

    // True when no byte arrives within ms.
    bool QuietFor(int ms) {
        // Bytes left over from an earlier reply count as noise and give false at once. Nothing is
        // taken from the buffer, so a later read still sees what broke the silence.
        const auto start = Clock::now();
        while (pending_.empty() && MsSince(start) < ms) {
            Pump(static_cast<int>(ms - MsSince(start)));
        }
        return pending_.empty();
    }

private:
    void Pump(int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        // The limit is raised to at least 1 ms because the callers read the clock again after
        // their loop test and may arrive at 0 or less; a negative value would make poll wait
        // without end. One call reads at most 512 bytes, so the callers loop.
        if (poll(&pfd, 1, timeoutMs < 1 ? 1 : timeoutMs) > 0) {
            uint8_t chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                pending_.insert(pending_.end(), chunk, chunk + n);
            }
        }
    }

    int fd_ = -1;
    Frame pending_;
};

// Two modules, the second with nothing but its address. The text ends with a newline, which lets
// the tests append their script sections directly.
const char* const kRack =
    "[device]\nname=Rack A\nkind=2\naddress_length=2\nprotocol=0x08\nnet_flags=0\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IOB\nversion=V12R000\nupgrade_version=U01R000\n"
    "cpu=M68K\n"
    "[module]\nmid=1-2\n";
// The address of module 1-1 as it goes over the line, one byte for each part, matching
// address_length=2.
const uint8_t kModule[2] = {1, 1};

class SimSerialTest : public ::testing::Test {
protected:
    void Serve(const std::string& description) {
        ASSERT_NO_FATAL_FAILURE(rig_.StartDevice(description));
        client_ = std::make_unique<PtyClient>(rig_.Endpoint().SlavePath());
        ASSERT_TRUE(client_->IsOpen());
    }

    // Writes a request and reads its reply, checked to carry the expected type and a
    // good checksum.
    Frame Exchange(const Frame& request, uint8_t type) {
        client_->Write(request);
        // The 2 is the address length of the rack; the reply can be measured correctly only with
        // the length the device uses.
        Frame reply = client_->ReadReply(2);
        EXPECT_FALSE(reply.empty()) << "no reply of type " << int(type);
        // A missing reply must return here, since the type byte below would be read past the end
        // of an empty frame.
        if (reply.empty()) {
            return reply;
        }
        EXPECT_EQ(reply[2], type);
        EXPECT_TRUE(FrameChecksumOk(reply.data(), static_cast<int>(reply.size())));
        return reply;
    }

    Frame Connect() { return FrameBuilder(REQ_CONNECT).Add(kModule, 2).AddCode("CT").Finish(); }

    // Declared before the client, so that the client closes its end before the simulator stops.
    test::SimSerialRig rig_;
    std::unique_ptr<PtyClient> client_;
};

TEST_F(SimSerialTest, AnswersEnumerateWithItsDescription) {
    Serve(kRack);
    Frame reply = Exchange(BuildEnumerateRequest(), RPL_ENUMERATE);
    // Three bytes of start and type, 24 of name, four single values and one checksum byte make 32.
    // The name is shorter than its field, so the comparison also covers the padding.
    ASSERT_EQ(reply.size(), 32u);
    Frame expected =
        FrameBuilder(RPL_ENUMERATE).AddText("Rack A", 24).Add(2).Add(2).Add(0x08).Add(0).Finish();
    EXPECT_EQ(reply, expected);
}

TEST_F(SimSerialTest, SkipsGarbageBeforeARequest) {
    Serve(kRack);
    const Frame en = BuildEnumerateRequest();
    struct Case {
        const char* what;
        Frame before;
    };
    const Case cases[] = {
        {"noise", {0x00, 0xFF, 'Q', 'Q', 0x13, 'V'}},
        {"a reply frame", FrameBuilder(RPL_STATUS).Add(0).Finish()},
        {"an unknown request", {'Q', 'V', 0x8F, 'x'}},
        // A stray start of a long frame hides the request until the line goes quiet.
        {"a stalled header start", {'Q', 'V', REQ_UPGRADE_HEADER, 0x01}},
    };
    for (const Case& c : cases) {
        // Garbage and request go out in a single write, so the device has to find the request
        // inside a stream rather than at the start of a fresh one. The noise holds Q and V, but
        // never side by side.
        Frame stream = c.before;
        stream.insert(stream.end(), en.begin(), en.end());
        client_->Write(stream);
        Frame reply = client_->ReadReply(2);
        ASSERT_EQ(reply.size(), 32u) << c.what;
        EXPECT_EQ(reply[2], RPL_ENUMERATE) << c.what;
        EXPECT_TRUE(client_->QuietFor(150)) << c.what << ": more than one answer";
    }
}

TEST_F(SimSerialTest, NotifyTextsEndAtTheLastFlag) {
    Serve(std::string(kRack) + "[script notify]\ntext=Erasing\ntext=Writing\ntext=Ready\n");
    std::vector<std::string> texts;
    uint8_t last = 0;
    // Ends at the first reply whose flag is not 0; the limit of 10 stops the loop if that flag
    // never comes.
    for (uint8_t sequence = 0; last == 0 && sequence < 10; ++sequence) {
        Frame reply = Exchange(BuildGetNotifyRequest(kModule, 2, sequence), RPL_NOTIFY);
        ASSERT_GE(reply.size(), 9u);
        EXPECT_EQ(reply[3], 1);
        EXPECT_EQ(reply[4], 1);
        EXPECT_EQ(reply[5], sequence);
        // Byte 6 is the text length, and the flag follows the text. "Erasing" has n = 7, so the
        // frame is 16 bytes long with its flag at index 14. The size is checked before that index
        // is used.
        const size_t n = reply[6];
        ASSERT_EQ(reply.size(), n + 2 + 7);
        texts.emplace_back(reply.begin() + 7, reply.begin() + 7 + static_cast<long>(n));
        last = reply[7 + n];
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Erasing", "Writing", "Ready"}));
    EXPECT_EQ(last, 1);
}

TEST_F(SimSerialTest, DelayNotifyGivesItsRoundsInOrder) {
    Serve(std::string(kRack) + "[script delay_notify]\nround=0x84 Please wait\nround=0x00 Done\n");
    const Frame dm = BuildGetDelayNotifyRequest(kModule, 2);
    Frame reply = Exchange(dm, RPL_DELAY_NOTIFY);
    EXPECT_EQ(reply, FrameBuilder(RPL_DELAY_NOTIFY)
                         .Add(kModule, 2)
                         .Add(0x84)
                         .Add(11)
                         .AddText("Please wait", 11)
                         .Finish());
    // The identical request is sent again, so it is the device that keeps track of the round.
    reply = Exchange(dm, RPL_DELAY_NOTIFY);
    EXPECT_EQ(
        reply,
        FrameBuilder(RPL_DELAY_NOTIFY).Add(kModule, 2).Add(0).Add(4).AddText("Done", 4).Finish());
}

TEST_F(SimSerialTest, WarningCarriesItsStyle) {
    Serve(std::string(kRack) + "[script warning]\nstyle=1\ntext=Continue?\n");
    Frame reply = Exchange(BuildGetWarningRequest(2), RPL_WARNING);
    EXPECT_EQ(reply, FrameBuilder(RPL_WARNING)
                         .Add(0xFF)
                         .Add(0xFF)
                         .Add(1)
                         .Add(9)
                         .AddText("Continue?", 9)
                         .Finish());
}

TEST_F(SimSerialTest, ScriptedStatusesAndFaultsAreUsedInOrder) {
    Serve(std::string(kRack) +
          "[script connect]\nstatus=0x21\n"
          "[script connect]\nsilent=1\n"
          "[script connect]\ncorrupt_checksum=1\n"
          "[script connect]\nstatus=0x01\n");
    const Frame connect = Connect();

    Frame reply = Exchange(connect, RPL_CONNECT);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[5], 0x21);

    client_->Write(connect);
    // Two frames by now: the one answered above and this one. Waiting for the count proves that
    // the request arrived, so the silence that follows is the rule at work.
    ASSERT_TRUE(rig_.Device().WaitForReceived(2, kReplyWaitMs));
    EXPECT_TRUE(client_->QuietFor(300)) << "a silent rule answered";

    client_->Write(connect);
    // Read directly, because Exchange insists on a good checksum. The rule names no status, and
    // the reply carries 0.
    reply = client_->ReadReply(2);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[5], 0);
    EXPECT_FALSE(FrameChecksumOk(reply.data(), 7));

    reply = Exchange(connect, RPL_CONNECT);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[5], 0x01);
    reply = Exchange(connect, RPL_CONNECT);  // script spent
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[5], 0);
}

TEST_F(SimSerialTest, EchoedRequestPrecedesTheReply) {
    Serve("[device]\nname=Echo\nkind=2\naddress_length=2\necho=1\n[module]\nmid=1-1\n");
    const Frame connect = Connect();
    client_->Write(connect);
    // Taking exactly the length of the request removes the echo and leaves the start of the reply
    // as the next byte to be measured.
    EXPECT_EQ(client_->ReadBytes(connect.size(), kReplyWaitMs), connect);
    Frame reply = client_->ReadReply(2);
    EXPECT_EQ(reply, FrameBuilder(RPL_CONNECT).Add(kModule, 2).Add(0).Finish());

    // A request with a wrong checksum is echoed too, and not answered.
    Frame bad = connect;
    bad.back() ^= 0x01;
    client_->Write(bad);
    EXPECT_EQ(client_->ReadBytes(bad.size(), kReplyWaitMs), bad);
    EXPECT_TRUE(client_->QuietFor(300));
}

TEST_F(SimSerialTest, RecordsEveryFrameItReceives) {
    Serve(kRack);
    Frame bad = BuildGetDeviceInfoRequest(kModule, 2);
    bad.back() ^= 0x10;
    const Frame requests[] = {BuildEnumerateRequest(), BuildChooseMasterRequest("Rack A"), bad,
                              BuildGetModuleIdsRequest(0), BuildGetDeviceInfoRequest(kModule, 2)};
    for (const Frame& request : requests) {
        client_->Write(request);
        // The loop runs over references, so comparing addresses picks out the third request, the
        // one with the altered last byte. No reply can be awaited for it, so the received count is
        // used instead.
        if (&request == &requests[2]) {
            ASSERT_TRUE(rig_.Device().WaitForReceived(3, kReplyWaitMs));
            EXPECT_TRUE(client_->QuietFor(200)) << "bad checksum answered";
        } else {
            EXPECT_FALSE(client_->ReadReply(2).empty());
        }
    }
    std::vector<SimReceivedFrame> received = rig_.Device().Received();
    ASSERT_EQ(received.size(), std::size(requests));
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].bytes, requests[i]) << i;
        EXPECT_EQ(received[i].checksumOk, i != 2) << i;
    }
    EXPECT_TRUE(rig_.Device().IsChosen());
}

TEST_F(SimSerialTest, DelayedReplyComesNoEarlier) {
    Serve(std::string(kRack) + "[script connect]\ndelay_ms=400\n");
    const auto start = Clock::now();
    Frame reply = Exchange(Connect(), RPL_CONNECT);
    EXPECT_EQ(reply.size(), 7u);
    EXPECT_GE(MsSince(start), 400);
    // The delay was for one answer only.
    Frame again = Exchange(Connect(), RPL_CONNECT);
    EXPECT_EQ(again.size(), 7u);
}

TEST_F(SimSerialTest, PacedOutputKeepsToTheLineRate) {
    Serve("[device]\nname=Slow\npace=1\n[module]\n");
    // 1200 baud, 8N1: 120 characters a second; the 6-byte request and the 32-byte reply take
    // 50 + 267 ms on such a line.
    client_ = std::make_unique<PtyClient>(rig_.Endpoint().SlavePath(), B1200);
    ASSERT_TRUE(client_->IsOpen());
    const auto start = Clock::now();
    client_->Write(BuildEnumerateRequest());
    Frame reply = client_->ReadReply(1, 5000);
    EXPECT_EQ(reply.size(), 32u);
    EXPECT_GE(MsSince(start), 310);
}

TEST_F(SimSerialTest, UpgradeTransferBuildsTheModuleImage) {
    Serve(kRack);
    // Header with block size 32 (byte 33 = 2), four whole blocks, a remainder, a checksum.
    Frame file(64 + 4 * 32 + 9 + 2);
    for (size_t i = 0; i < file.size(); ++i) {
        file[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Set after the fill loop, which would otherwise leave another value there and with it another
    // block size.
    file[33] = 2;
    Exchange(Connect(), RPL_CONNECT);
    Frame reply =
        Exchange(FrameBuilder(REQ_UPGRADE_HEADER).Add(kModule, 2).Add(file.data(), 64).Finish(),
                 RPL_UPGRADE_HEADER);
    EXPECT_EQ(reply.size(), 7u);
    // The file has 64 + 128 + 9 + 2 = 203 bytes. (203 - 66) / 32 is 137 / 32 = 4 in whole numbers,
    // so the remainder of 9 bytes is not sent as a block.
    const int packets = static_cast<int>((file.size() - 66) / 32);
    for (int p = 0; p < packets; ++p) {
        Frame code = FrameBuilder(REQ_UPGRADE_CODE)
                         .Add(kModule, 2)
                         .Add(static_cast<uint8_t>(p >> 8))
                         .Add(static_cast<uint8_t>(p))
                         .Add(file.data() + 64 + p * 32, 32)
                         .Finish();
        reply = Exchange(code, RPL_UPGRADE_CODE);
        ASSERT_EQ(reply.size(), 9u);
        EXPECT_EQ((reply[5] << 8) | reply[6], p);
        EXPECT_EQ(reply[7], 0);
    }
    Exchange(FrameBuilder(REQ_DISCONNECT).Add(kModule, 2).AddCode("DT").Finish(), RPL_DISCONNECT);
    SimImage image = rig_.Device().Image(0);
    EXPECT_EQ(image.Blocks(), packets);
    EXPECT_TRUE(image.Matches(file));
    // The second module was never addressed, so its image must still be without a header.
    EXPECT_FALSE(rig_.Device().Image(1).HasHeader());
}

TEST_F(SimSerialTest, ClientsMayComeAndGoAndStopIsPrompt) {
    Serve(kRack);
    const std::string path = rig_.Endpoint().SlavePath();
    // Answers that nobody reads, then a new client: the line still works.
    client_->Write(BuildEnumerateRequest());
    // Makes sure the request has been taken in before the client goes away; without it the client
    // could close before the device had anything to answer.
    ASSERT_TRUE(rig_.Device().WaitForReceived(1, kReplyWaitMs));
    client_.reset();
    client_ = std::make_unique<PtyClient>(path);
    ASSERT_TRUE(client_->IsOpen());
    EXPECT_EQ(Exchange(BuildEnumerateRequest(), RPL_ENUMERATE).size(), 32u);

    const auto start = Clock::now();
    // Stopped while the client still holds the slave open, so the stop may not depend on the other
    // end closing first.
    rig_.Endpoint().Stop();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_FALSE(rig_.Endpoint().IsRunning());
    EXPECT_TRUE(rig_.Endpoint().SlavePath().empty());

    // It can serve again, on a new terminal.
    std::string error;
    ASSERT_TRUE(rig_.Endpoint().Start(&error)) << error;
    // The path is asked for again, since the one saved above belonged to the terminal that Stop
    // gave up.
    client_ = std::make_unique<PtyClient>(rig_.Endpoint().SlavePath());
    ASSERT_TRUE(client_->IsOpen());
    EXPECT_EQ(Exchange(BuildEnumerateRequest(), RPL_ENUMERATE).size(), 32u);
}

}  // namespace
}  // namespace quorvane
