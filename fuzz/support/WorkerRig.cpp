#include "support/WorkerRig.h"

namespace quorvane::fuzz {

WorkerRig::WorkerRig(FuzzInput& input, ReplySource* replies)
    : fromInput(input), log(replies != nullptr ? *replies : fromInput), serial(log), udp(log) {
    serial.SetReplyArea(&area);
    udp.SetReplyArea(&area);
}

void WorkerRig::QueueBoxAnswers(uint8_t bits) {
    static constexpr BoxResult kAnswers[] = {BoxResult::Yes, BoxResult::No, BoxResult::Ok,
                                             BoxResult::Cancel};
    for (int i = 0; i < 4; ++i) {
        window.QueueBoxAnswer(kAnswers[(bits >> (2 * i)) & 3]);
    }
}

}  // namespace quorvane::fuzz
