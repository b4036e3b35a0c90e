#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "protocol/Requests.h"
#include "sim/SimConfig.h"
#include "sim/SimFaults.h"
#include "sim/SimImage.h"
#include "sim/SimReply.h"

namespace quorvane {

// One frame the device was sent, as it arrived.
struct SimReceivedFrame {
    Frame bytes;
    bool checksumOk = false;
};

// The transport-independent core of a simulated device: it takes one request frame at a time
// and answers it as its description and script say. Safe to use from several threads: the
// transport's thread calls Handle while a test reads what was received.
class SimDevice {
public:
    // Frames beyond this many are counted but not kept.
    static constexpr size_t kMaxRecorded = 100000;

    explicit SimDevice(const SimConfig& config);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    const SimConfig& Config() const { return config_; }
    int AddressLength() const { return config_.AddressLength(); }

    // Answers one whole request frame (magic to checksum) and appends its replies, if any. A
    // frame with a wrong checksum or a length that its type does not have, a request for an
    // address that is none of the modules', or a device name that is not this device's, is
    // recorded and not answered.
    void Handle(const uint8_t* frame, int length, std::vector<SimReply>* replies);

    // Copies of the frames received so far, in order.
    std::vector<SimReceivedFrame> Received() const;
    // Number of frames received so far, kept ones and the rest.
    size_t ReceivedCount() const;
    // Waits until at least count frames have been received or timeoutMs has passed.
    bool WaitForReceived(size_t count, int timeoutMs) const;

    // The firmware module index (in description order) has been sent so far.
    SimImage Image(int module) const;
    // Whether a Choose Master Module request for this device has been accepted.
    bool IsChosen() const;
    // The address accepted by the last Set IP Address request; false when none was.
    bool AssignedAddress(uint8_t address[4]) const;

    // Serial: the noise the fault description puts before the next reply (see SimFaults).
    bool DrawNoise(Frame* bytes);
    // The faults injected so far.
    SimFaultCounts FaultCounts() const;

private:
    struct RuleState {
        SimRule rule;
        int used = 0;
    };
    // The rule that answers one request (its list of texts left out), or the normal
    // behaviour, and the text of the list that this request gets.
    struct Script {
        SimRule rule;
        bool hasEntry = false;
        SimScriptEntry entry;
    };

    bool LengthFits(uint8_t type, int length) const;
    int FindModule(const uint8_t* address) const;
    bool NameMatches(const uint8_t* name) const;
    Script TakeRule(SimRequest request);
    void Answer(SimRequest request, const uint8_t* frame, int length, int module,
                std::vector<SimReply>* replies);

    const SimConfig config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable receivedChanged_;
    std::deque<RuleState> rules_[kSimRequestCount];
    std::vector<SimReceivedFrame> received_;
    size_t receivedCount_ = 0;
    std::vector<SimImage> images_;
    SimFaults faults_;
    bool chosen_ = false;
    bool hasAddress_ = false;
    uint8_t address_[4] = {};
};

}  // namespace quorvane
