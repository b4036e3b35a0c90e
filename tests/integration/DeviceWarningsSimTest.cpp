/*
 * Drives the worker's handling of a device status over a simulated serial line. Each row gives a
 * status, a script for the simulator and the answer to a possible question box. The test makes one
 * HandleDeviceStatus call, during which the worker asks the device for its texts, logs them or
 * puts the question. Afterwards it checks the result, the logged lines, the last message number,
 * the exact frames the device received, the boxes and the least time taken.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/CProtocolWorker.h"
#include "protocol/Requests.h"
#include "support/FakeWindow.h"
#include "support/SimSerialRig.h"
#include "support/TestWorker.h"

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr int kL = 2;
// The address of the one module in kDevice, written there as mid=1-2; the two must agree, as must
// kL and address_length.
const uint8_t kModule[kL] = {1, 2};

const char* const kDevice =
    "[device]\nname=Rack B\nkind=2\naddress_length=2\n"
    "[module]\nmid=1-2\nmodel=QV-200\nhardware=IOB\nversion=V01R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n";

struct SimCase {
    const char* name;
    const char* script;  // appended to the device description
    // When set, the row expects the device's text to be fetched but not logged: "Busy" is asked
    // for with kNm0 and no line appears.
    bool coded;
    uint8_t status;
    int retries;
    BoxResult answer;
    // Expected return value. In the table 0 goes with message number 0, and every other result
    // with the number of a message.
    int result;
    Lines lines;
    int lastMessageId;
    std::vector<Frame> received;  // what the device must have been sent, in order
    BoxButtons buttons;           // of the one box, when the status asks a question
    // A lower bound only, so a slow machine cannot fail the row; 0.0 sets no bound.
    double minSeconds;
};

// GoogleTest finds this overload through the namespace of SimCase and prints the row's name
// instead of the raw bytes of the struct.
void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.name;
}

// The last argument numbers the text asked for, from 0. NotifySequence has three texts and so
// expects kNm0, kNm1 and kNm2, yet only two lines: the empty second text is requested but not
// logged.
const Frame kNm0 = BuildGetNotifyRequest(kModule, kL, 0);
const Frame kNm1 = BuildGetNotifyRequest(kModule, kL, 1);
const Frame kNm2 = BuildGetNotifyRequest(kModule, kL, 2);
const Frame kDm = BuildGetDelayNotifyRequest(kModule, kL);
const Frame kWm = BuildGetWarningRequest(kL);

// In the delay rows the same kDm is sent again, once because the first round (0x82) is not the
// last, once because the first reply fails its checksum. The second of these still logs "Done" but
// ends with result 1.
const std::vector<SimCase> kSimCases = {
    {"NotifySequence",
     "[script notify]\ntext=Erasing flash\ntext=\ntext=Ready\n",
     false,
     0x01,
     2,
     BoxResult::Ok,
     0,
     {"< Erasing flash", "< Ready"},
     0,
     {kNm0, kNm1, kNm2},
     BoxButtons::Ok,
     0.0},
    // "QV 900`" is a whole connect reply at L = 2 (its checksum is the backquote): the notify
    // reply around it must still be read as the device sent it.
    {"NotifyTextHoldingAReply",
     "[script notify]\ntext=Module QV 900` erased\ntext=QV 900` ready\n",
     false,
     0x01,
     2,
     BoxResult::Ok,
     0,
     {"< Module QV 900` erased", "< QV 900` ready"},
     0,
     {kNm0, kNm1},
     BoxButtons::Ok,
     0.0},
    {"DelayRound",
     "[script delay_notify]\nround=0x82 Please wait\nround=0x00 Done\n",
     false,
     0x02,
     2,
     BoxResult::Ok,
     0,
     {"< Please wait", "< Done"},
     0,
     {kDm, kDm},
     BoxButtons::Ok,
     0.95},
    {"DelayRecoversFromACorruptReply",
     "[script delay_notify]\ncorrupt_checksum=1\n[script delay_notify]\nround=0x00 Done\n",
     false,
     0x0E,
     1,
     BoxResult::Ok,
     1,
     {"< Done"},
     4173,
     {kDm, kDm},
     BoxButtons::Ok,
     0.0},
    {"WarningRetryAccepted",
     "[script warning]\nstyle=2\ntext=Replace the boot block?\n",
     false,
     0x10,
     2,
     BoxResult::Retry,
     0,
     {},
     0,
     {kWm},
     BoxButtons::RetryCancel,
     0.0},
    {"WarningDeclined",
     "[script warning]\nstyle=1\ntext=Replace the boot block?\n",
     false,
     0x10,
     2,
     BoxResult::Cancel,
     2,
     {},
     4614,
     {kWm},
     BoxButtons::OkCancel,
     0.0},
    {"CodedHidesRecoverableTexts",
     "[script notify]\ntext=Busy\n",
     true,
     0x20,
     2,
     BoxResult::Ok,
     3,
     {},
     4615,
     {kNm0},
     BoxButtons::Ok,
     0.0},
};

class DeviceWarningsSimTest : public ::testing::TestWithParam<SimCase> {
protected:
    // Declared first, so that the worker and its owner go before the link and the simulator.
    SimSerialRig rig;
    FakeWindow owner;
    // Takes the address of owner, so owner has to be declared before it.
    TestWorker worker{&owner};
};

TEST_P(DeviceWarningsSimTest, HandlesTheStatusOverARealSerialLine) {
    const SimCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(rig.Serve(std::string(kDevice) + c.script, 38400, kL));
    worker.SetCodedMessages(c.coded);
    // Queued before the call because the worker asks for the answer while the call runs. Rows
    // without a question queue one too, and it stays unused.
    owner.QueueBoxAnswer(c.answer);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(worker.HandleDeviceStatus(&owner, c.status, c.retries, 300, kL, kModule, true, false,
                                        "", 0, nullptr, &rig.Link()),
              c.result);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), c.minSeconds);

    EXPECT_EQ(owner.LoggedLines(), c.lines);
    EXPECT_EQ(worker.LastMessageId(), c.lastMessageId);
    // The frames are copied out of the simulator's records so that one comparison covers their
    // number, order and every byte.
    std::vector<Frame> received;
    for (const SimReceivedFrame& frame : rig.Device().Received()) {
        EXPECT_TRUE(frame.checksumOk);
        received.push_back(frame.bytes);
    }
    EXPECT_EQ(received, c.received);
    const std::vector<FakeWindow::Box> boxes = owner.Boxes();
    // Status 0x10 is the only one in the table that asks a question. The size is asserted because
    // boxes[0] is read next; for the other rows a box of whatever kind is a failure.
    if (c.status == 0x10) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "< Replace the boot block?");
        EXPECT_EQ(boxes[0].style.buttons, c.buttons);
        EXPECT_EQ(boxes[0].style.icon, BoxIcon::Question);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceWarningsSimTest, ::testing::ValuesIn(kSimCases),
                         [](const ::testing::TestParamInfo<SimCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quorvane::test
