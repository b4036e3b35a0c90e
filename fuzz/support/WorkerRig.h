#pragma once

#include <cstdint>

#include "protocol/ReplyArea.h"
#include "support/FakeWindow.h"
#include "support/FuzzInput.h"
#include "support/FuzzSerialLink.h"
#include "support/FuzzUdpLink.h"
#include "support/ReplySource.h"

namespace quorvane::fuzz {

// What a worker under fuzzing talks to: a recording owner window, the reply store, and both
// links, which answer every request from replies when given, else from the rest of input.
struct WorkerRig {
    WorkerRig(FuzzInput& input, ReplySource* replies);

    // Scripts four answers to the owner's boxes, two bits each (Yes, No, OK, Cancel).
    void QueueBoxAnswers(uint8_t bits);
    CReplyMailbox* Link(bool useSerial) {
        return useSerial ? &serial : static_cast<CReplyMailbox*>(&udp);
    }

    InputReplies fromInput;
    ReplySource& source;
    test::FakeWindow window;
    ReplyArea area;
    FuzzSerialLink serial;
    FuzzUdpLink udp;
};

}  // namespace quorvane::fuzz
