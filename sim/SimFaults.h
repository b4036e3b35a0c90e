#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/SimReply.h"

namespace quorvane {

inline constexpr int kSimPermille = 1000;
inline constexpr int kSimMaxNoiseBytes = 256;
inline constexpr int kSimMaxFaultStatuses = 16;

// What can go wrong between a simulated device and the utility, each as a chance in a thousand
// per reply (statuses: per request that has a status byte). All zero: nothing goes wrong.
struct SimFaultConfig {
    uint64_t seed = 1;
    int drop = 0;       // the reply is lost
    int corrupt = 0;    // one byte of the reply is flipped, so its checksum no longer holds
    int duplicate = 0;  // the reply goes out twice
    int delay = 0;      // the reply goes out 1 to delayMaxMs late
    int delayMaxMs = 500;
    int reorder = 0;  // the reply is held back and goes out after the next request's reply
    int noise = 0;    // serial: 1 to noiseMaxBytes random bytes go out before the reply
    int noiseMaxBytes = 16;
    int status = 0;  // the device answers with a status drawn from statuses
    std::vector<uint8_t> statuses = {0x01, 0x02, 0x0E, 0x0F, 0x10, 0x20, 0x21, 0x22};
    int statusBudget = 0;  // at most this many drawn statuses over the device's life; 0: no limit

    bool Any() const {
        return drop > 0 || corrupt > 0 || duplicate > 0 || delay > 0 || reorder > 0 || noise > 0 ||
               status > 0;
    }
};

// How many faults of each kind a device has injected.
struct SimFaultCounts {
    long drops = 0;
    long corruptions = 0;
    long duplicates = 0;
    long delays = 0;
    long reorders = 0;
    long noiseBursts = 0;
    long noiseBytes = 0;
    long statuses = 0;

    long Total() const {
        return drops + corruptions + duplicates + delays + reorders + noiseBursts + statuses;
    }
};

// The seeded fault injector of one device. Its draws depend only on the seed and the order of
// the calls, so a device that is asked the same requests in the same order goes wrong in the
// same way. Not thread-safe: the device calls it under its own lock.
class SimFaults {
public:
    explicit SimFaults(const SimFaultConfig& config);

    bool Enabled() const { return config_.Any(); }
    // Whether this request is answered with a drawn status instead of its own; *status is then
    // the status to answer.
    bool DrawStatus(uint8_t* status);
    // Drops, corrupts, delays, duplicates and holds back the replies to one request, and
    // releases the replies held back from an earlier one behind them.
    void Apply(std::vector<SimReply>* replies);
    // Serial: the noise to send before a reply; false (and bytes empty) when there is none.
    bool DrawNoise(Frame* bytes);

    const SimFaultCounts& Counts() const { return counts_; }

private:
    bool Chance(int permille);
    int Uniform(int low, int high);

    const SimFaultConfig config_;
    std::mt19937_64 random_;
    SimFaultCounts counts_;
    std::vector<SimReply> held_;
};

}  // namespace quorvane
