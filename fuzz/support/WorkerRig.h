#pragma once

#include <cstdint>
#include <vector>

#include "protocol/ReplyArea.h"
#include "support/FakeWindow.h"
#include "support/FuzzInput.h"
#include "support/FuzzSerialLink.h"
#include "support/FuzzUdpLink.h"
#include "support/ReplySource.h"

namespace quorvane::fuzz {

// Keeps every request and hands it on to the source of the answers.
class SentLog : public ReplySource {
public:
    explicit SentLog(ReplySource& answers) : answers_(answers) {}
    Answer Next(const Frame& request) override {
        sent_.push_back(request);
        return answers_.Next(request);
    }
    const std::vector<Frame>& Sent() const { return sent_; }

private:
    ReplySource& answers_;
    std::vector<Frame> sent_;
};

// What a worker under fuzzing talks to: a recording owner window, the reply store, and both
// links, which answer every request from replies when given, else from the rest of input.
struct WorkerRig {
    WorkerRig(FuzzInput& input, ReplySource* replies);

    // Both links size and check replies with the module-address length the device search would
    // have set on them for the chosen device (1 to 6).
    void SetAddressLength(int length) {
        serial.SetAddressLength(length);
        udp.SetAddressLength(length);
    }
    // Scripts four answers to the owner's boxes, two bits each (Yes, No, OK, Cancel).
    void QueueBoxAnswers(uint8_t bits);
    CReplyMailbox* Link(bool useSerial) {
        return useSerial ? &serial : static_cast<CReplyMailbox*>(&udp);
    }

    InputReplies fromInput;
    // Every request sent on either link, in order.
    SentLog log;
    test::FakeWindow window;
    ReplyArea area;
    FuzzSerialLink serial;
    FuzzUdpLink udp;
};

}  // namespace quorvane::fuzz

namespace quorvane::fuzz {

// With QUORVANE_FUZZ_TRACE set, prints the owner's status lines and boxes to stderr: how to
// see what a seed or a finding made the worker do (quorvane-fuzz-replay or the fuzz target
// run on one input).
void TraceOwner(const test::FakeWindow& window);

}  // namespace quorvane::fuzz
