/*
 * Turns per-mille chances into faults on a device's replies, with every draw taken from one seeded
 * generator. DrawStatus picks a status for a request, Apply rewrites the list of replies, and
 * DrawNoise makes bytes to go out ahead of a reply. Replies held back stay in held_ between Apply
 * calls. Adding, removing or moving a draw shifts the later faults of the same seed.
 */
#include "sim/SimFaults.h"

#include <utility>

namespace quorvane {

SimFaults::SimFaults(const SimFaultConfig& config) : config_(config), random_(config.seed) {}

bool SimFaults::Chance(int permille) {
    // A chance of 0 returns without drawing, so a fault that is off leaves the random sequence
    // alone; 1000 always hits, as the draw is 0 to 999.
    return permille > 0 && Uniform(0, kSimPermille - 1) < permille;
}

int SimFaults::Uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
}

bool SimFaults::DrawStatus(uint8_t* status) {
    if (config_.statuses.empty() ||
        (config_.statusBudget > 0 && counts_.statuses >= config_.statusBudget) ||
        !Chance(config_.status)) {
        return false;
    }
    *status = config_.statuses[static_cast<size_t>(
        Uniform(0, static_cast<int>(config_.statuses.size()) - 1))];
    ++counts_.statuses;
    return true;
}

void SimFaults::Apply(std::vector<SimReply>* replies) {
    if (!Enabled()) {
        return;
    }
    std::vector<SimReply> out;
    std::vector<SimReply> hold;
    for (SimReply& reply : *replies) {
        if (Chance(config_.drop)) {
            ++counts_.drops;
            continue;
        }
        if (!reply.frame.empty() && Chance(config_.corrupt)) {
            const int at = Uniform(0, static_cast<int>(reply.frame.size()) - 1);
            // The mask is never 0, so the XOR is sure to change the byte.
            reply.frame[static_cast<size_t>(at)] ^= static_cast<uint8_t>(Uniform(1, 255));
            ++counts_.corruptions;
        }
        if (config_.delayMaxMs > 0 && Chance(config_.delay)) {
            reply.delayMs += Uniform(1, config_.delayMaxMs);
            ++counts_.delays;
        }
        // The copy is taken after corruption and delay, so both share them; if the original is
        // then held back, one goes out now and one later.
        if (Chance(config_.duplicate)) {
            out.push_back(reply);
            ++counts_.duplicates;
        }
        if (Chance(config_.reorder)) {
            hold.push_back(std::move(reply));
            ++counts_.reorders;
            continue;
        }
        out.push_back(std::move(reply));
    }
    // What an earlier request's answer held back now follows this one's, just behind it.
    const int after = out.empty() ? 0 : out.back().delayMs;
    // Replies held back in this call are still in hold, so each waits for the next call, even one
    // that brings no replies.
    for (SimReply& late : held_) {
        late.delayMs = after;
        out.push_back(std::move(late));
    }
    held_ = std::move(hold);
    *replies = std::move(out);
}

bool SimFaults::DrawNoise(Frame* bytes) {
    bytes->clear();
    if (config_.noiseMaxBytes <= 0 || !Chance(config_.noise)) {
        return false;
    }
    const int count = Uniform(1, config_.noiseMaxBytes);
    // One burst in four begins like a reply (the magic and a reply type), which then never
    // completes: the utility has to find the real reply behind a frame that announced more.
    static const uint8_t kReplyTypes[] = {0x00, 0x01, 0x02, 0x10, 0x20, 0x21, 0x22,
                                          0x23, 0x24, 0x25, 0x30, 0x31, 0x32, 0x7F};
    if (count >= 3 && Uniform(0, 3) == 0) {
        bytes->push_back('Q');
        bytes->push_back('V');
        bytes->push_back(kReplyTypes[Uniform(0, static_cast<int>(sizeof kReplyTypes) - 1)]);
    }
    // The prefix is part of count: a burst of 5 has two random bytes after it.
    while (static_cast<int>(bytes->size()) < count) {
        bytes->push_back(static_cast<uint8_t>(Uniform(0, 255)));
    }
    ++counts_.noiseBursts;
    counts_.noiseBytes += count;
    return true;
}

}  // namespace quorvane
