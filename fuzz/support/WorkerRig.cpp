/*
 * Wires a rig so that both links file into one area and ask one log, which passes requests to the
 * given source or, without one, to the fuzz input.
 */
#include "support/WorkerRig.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvane::fuzz {

// Members are built in the order they are declared, so fromInput must stay before log, and log
// before the links.
WorkerRig::WorkerRig(FuzzInput& input, ReplySource* replies)
    : fromInput(input), log(replies != nullptr ? *replies : fromInput), serial(log), udp(log) {
    serial.SetReplyArea(&area);
    udp.SetReplyArea(&area);
}

void WorkerRig::QueueBoxAnswers(uint8_t bits) {
    static constexpr BoxResult kAnswers[] = {BoxResult::Yes, BoxResult::No, BoxResult::Ok,
                                             BoxResult::Cancel};
    for (int i = 0; i < 4; ++i) {
        // The lowest two bits answer first: 0x1B gives Cancel, Ok, No, Yes.
        window.QueueBoxAnswer(kAnswers[(bits >> (2 * i)) & 3]);
    }
}

}  // namespace quorvane::fuzz

namespace quorvane::fuzz {

void TraceOwner(const test::FakeWindow& window) {
    static const bool trace = std::getenv("QUORVANE_FUZZ_TRACE") != nullptr;
    if (!trace) {
        return;
    }
    for (const std::string& line : window.StatusLines()) {
        std::fprintf(stderr, "status: %s\n", line.c_str());
    }
    for (const test::FakeWindow::Box& box : window.Boxes()) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    }
}

}  // namespace quorvane::fuzz
