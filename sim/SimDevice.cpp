/*
 * Plays the device side of the protocol: a request frame goes in, and the replies the device would
 * send are appended to the caller's list. Handle records every frame, drops those that are
 * malformed or meant for another device, and passes the rest to Answer. Answer takes the next
 * scripted rule for that request type, builds the reply and updates the device state, after which
 * the fault settings are applied to the new replies. Rules, images, faults and the record of
 * frames are shared under one mutex, so a thread can watch or wait for progress while another
 * feeds frames in.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"

namespace quorvane {

namespace {

// Where the module address of a request starts (all requests that carry one).
constexpr int kAddressOffset = 3;

// The reply as it goes out: a corrupted checksum is still a frame of the right length.
Frame FinishReply(FrameBuilder& builder, bool corrupt) {
    Frame frame = builder.Finish();
    if (corrupt) {
        // The addition wraps from 0xFF to 0x00, so the last byte differs from the right one
        // whatever its value was.
        frame.back() = static_cast<uint8_t>(frame.back() + 1);
    }
    return frame;
}

// A status that HandleDeviceStatus carries on from once it has fetched the device's texts,
// waited or had the user accept a warning: the device has taken the request it answers.
bool TakesRequest(uint8_t status) {
    return status == 0x00 || status == 0x01 || status == 0x02 || status == 0x10;
}

}  // namespace

// Rules are split into one queue per request type, and pushing them in config order keeps the
// written order within each type. The images are sized here, one per module, so a module index
// from FindModule is also an index into them.
SimDevice::SimDevice(const SimConfig& config)
    : config_(config), images_(config.modules.size()), faults_(config.faults) {
    for (const SimRule& rule : config_.rules) {
        rules_[static_cast<int>(rule.request)].push_back({rule, 0});
    }
}

// Lengths count three leading bytes and a trailing checksum byte. A code frame also has L address
// bytes and a two-byte packet number, so L + 6 would be an empty block and is refused; with L = 1
// the shortest accepted one is 8 bytes. Answer reads fields at fixed offsets without further
// checks and relies on this test.
bool SimDevice::LengthFits(uint8_t type, int length) const {
    const int L = AddressLength();
    switch (type) {
        case REQ_ENUMERATE:
            return length == 6;
        case REQ_CHOOSE_MASTER:
            return length == 3 + kDeviceNameWidth + 1;
        case REQ_SET_IP:
            return length == 3 + 4 + kDeviceNameWidth + 1;
        case REQ_GET_MODULE_IDS:
            return length == 7;
        case REQ_UPGRADE_HEADER:
            return length == L + 68;
        case REQ_UPGRADE_CODE:
            return length > L + 6;
        case REQ_GET_NOTIFY:
            return length == L + 7;
        default:
            return length == L + 6;
    }
}

// Compares L bytes, so the caller must have checked the frame length first. If two modules share
// an address, the first described one wins.
int SimDevice::FindModule(const uint8_t* address) const {
    const int L = AddressLength();
    for (size_t i = 0; i < config_.modules.size(); ++i) {
        if (std::memcmp(config_.modules[i].mid, address, static_cast<size_t>(L)) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The name is compared as a fixed-width field padded with zeros. A longer configured name is cut
// to the width, and stray bytes after a shorter name in the request make the match fail.
bool SimDevice::NameMatches(const uint8_t* name) const {
    uint8_t own[kDeviceNameWidth] = {};
    std::memcpy(own, config_.name.data(), std::min(config_.name.size(), sizeof own));
    return std::memcmp(own, name, sizeof own) == 0;
}

SimDevice::Script SimDevice::TakeRule(SimRequest request) {
    Script script;
    script.rule.request = request;
    std::deque<RuleState>& queue = rules_[static_cast<int>(request)];
    if (queue.empty()) {
        return script;
    }
    RuleState& state = queue.front();
    script.rule = state.rule;
    script.rule.entries.clear();
    if (!state.rule.entries.empty()) {
        // Once the entries run out, the last one is repeated: with two entries and times = 3, the
        // requests get entries 0, 1 and 1.
        size_t index = std::min(static_cast<size_t>(state.used), state.rule.entries.size() - 1);
        script.hasEntry = true;
        script.entry = state.rule.entries[index];
    }
    ++state.used;
    // The rule was copied into script above, because popping destroys the element that state
    // refers to. A rule with times = 0 is never popped, so rules queued behind it are not reached.
    if (state.rule.times != 0 && state.used >= state.rule.times) {
        queue.pop_front();
    }
    return script;
}

void SimDevice::Handle(const uint8_t* frame, int length, std::vector<SimReply>* replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool good = FrameChecksumOk(frame, length);
    // Counting comes before validation and goes on after the record is full, so WaitForReceived
    // also sees damaged frames and those past kMaxRecorded.
    ++receivedCount_;
    if (received_.size() < kMaxRecorded) {
        received_.push_back({Frame(frame, frame + length), good});
    }
    receivedChanged_.notify_all();

    SimRequest request;
    // The length test must precede the reads of the first three bytes, and the type must be known
    // before its length can be judged.
    if (!good || length < 3 || frame[0] != kMagic0 || frame[1] != kMagic1 ||
        !SimRequestOfType(frame[2], &request) || !LengthFits(frame[2], length)) {
        return;
    }
    int module = -1;
    // A request for another device or an unknown module returns before Answer, so it gets no reply
    // and uses up no rule.
    switch (request) {
        case SimRequest::ChooseMaster:
            if (!NameMatches(frame + 3)) {
                return;
            }
            break;
        case SimRequest::SetIp:
            if (!NameMatches(frame + 7)) {
                return;
            }
            break;
        case SimRequest::DeviceInfo:
        case SimRequest::Connect:
        case SimRequest::Confirm:
        case SimRequest::Header:
        case SimRequest::Code:
        case SimRequest::Disconnect:
        case SimRequest::Notify:
        case SimRequest::DelayNotify:
            module = FindModule(frame + kAddressOffset);
            if (module < 0) {
                return;
            }
            break;
        default:
            break;
    }
    // The list may already hold replies from elsewhere. Only those added by this call are taken
    // out, put through the faults and appended again.
    const size_t before = replies->size();
    Answer(request, frame, length, module, replies);
    std::vector<SimReply> own(replies->begin() + static_cast<long>(before), replies->end());
    replies->resize(before);
    faults_.Apply(&own);
    replies->insert(replies->end(), own.begin(), own.end());
}

void SimDevice::Answer(SimRequest request, const uint8_t* frame, int length, int module,
                       std::vector<SimReply>* replies) {
    Script script = TakeRule(request);
    // A drawn status stands in for the normal answer only; a scripted one is never changed.
    uint8_t drawn = 0;
    // DrawStatus is tested last, so a status is drawn only when the reply could carry it.
    if (!script.rule.hasStatus && !script.rule.silent && RepliesWithStatus(request) &&
        request != SimRequest::SetIp && faults_.DrawStatus(&drawn)) {
        script.rule.hasStatus = true;
        script.rule.status = drawn;
    }
    const SimRule& rule = script.rule;
    const int L = AddressLength();
    const uint8_t status = rule.hasStatus ? rule.status : 0;
    // A silent rule also leaves the device state unchanged, as if the request had never arrived.
    const bool accepted = TakesRequest(status) && !rule.silent;
    const uint8_t type = ReplyTypeOf(SimRequestInfoOf(request).type);

    // The address a reply carries: the request's, or on request another module's.
    uint8_t address[kMaxAddressLength] = {};
    if (length >= kAddressOffset + L) {
        std::memcpy(address, frame + kAddressOffset, static_cast<size_t>(L));
    }
    if (rule.wrongModule) {
        // Only the reply's address changes; a header or block is still stored for the module that
        // was addressed.
        address[L - 1] = static_cast<uint8_t>(address[L - 1] + 1);
    }
    const uint8_t wrong = rule.wrongPacket ? 1 : 0;
    const std::string& text = script.entry.text;
    // The length fits in one byte because kSimMaxTextLength is 255.
    const auto textLength = static_cast<uint8_t>(text.size());
    const auto* textBytes = reinterpret_cast<const uint8_t*>(text.data());

    FrameBuilder builder(type);
    switch (request) {
        case SimRequest::Enumerate:
            builder.AddText(config_.name.c_str(), kDeviceNameWidth)
                .Add(config_.kind)
                .Add(config_.addressLength)
                .Add(config_.protocol)
                .Add(config_.netFlags);
            break;
        case SimRequest::ChooseMaster:
            builder.Add(status);
            if (accepted) {
                chosen_ = true;
            }
            break;
        case SimRequest::SetIp:
            builder.Add(status);
            if (accepted) {
                hasAddress_ = true;
                std::memcpy(address_, frame + 3, sizeof address_);
            }
            break;
        case SimRequest::ModuleIds: {
            const int count = static_cast<int>(config_.modules.size());
            const int perPacket =
                config_.idsPerPacket > 0 ? config_.idsPerPacket : std::max(count, 1);
            // The request's sequence number selects a slice of the module list. With 5 modules and
            // 2 per packet, sequence 2 gives begin 4 and end 5, so one address and a final flag of
            // 1. A sequence past the end yields an empty packet that is also flagged as last.
            const int sequence = frame[3];
            const int begin = std::min(sequence * perPacket, count);
            const int end = std::min(begin + perPacket, count);
            builder.Add(static_cast<uint8_t>(sequence + wrong))
                .Add(static_cast<uint8_t>((end - begin) >> 8))
                .Add(static_cast<uint8_t>(end - begin));
            for (int i = begin; i < end; ++i) {
                builder.Add(config_.modules[static_cast<size_t>(i)].mid, L);
            }
            builder.Add(end >= count ? 1 : 0);
            break;
        }
        case SimRequest::DeviceInfo: {
            // The index is valid here because Handle has already returned for an unknown address.
            const SimModule& m = config_.modules[static_cast<size_t>(module)];
            builder.Add(address, L)
                .AddText(m.model.c_str(), kSimModelWidth)
                .AddText(m.hardware.c_str(), kSimHardwareWidth)
                .AddText(m.version.c_str(), kSimVersionWidth)
                .AddText(m.upgradeVersion.c_str(), kSimVersionWidth)
                .AddText(m.cpu.c_str(), kSimCpuWidth);
            break;
        }
        case SimRequest::Header:
            builder.Add(address, L).Add(status);
            if (accepted) {
                images_[static_cast<size_t>(module)].SetHeader(frame + kAddressOffset + L);
            }
            break;
        case SimRequest::Code: {
            // The packet number is sent high byte first. The block is stored under the real number
            // even when the reply reports the next one, which wraps from 0xFFFF to 0. Its size is
            // the frame length less 3 leading bytes, L address bytes, 2 number bytes and the
            // checksum: 135 bytes with L = 1 carry 128.
            const int at = kAddressOffset + L;
            const int packet = (frame[at] << 8) | frame[at + 1];
            const int reported = (packet + wrong) & 0xFFFF;
            builder.Add(address, L)
                .Add(static_cast<uint8_t>(reported >> 8))
                .Add(static_cast<uint8_t>(reported))
                .Add(status);
            if (accepted) {
                images_[static_cast<size_t>(module)].StoreBlock(packet, frame + at + 2,
                                                                length - L - 6);
            }
            break;
        }
        case SimRequest::Connect:
        case SimRequest::Confirm:
        case SimRequest::Disconnect:
        case SimRequest::AllDone:
            builder.Add(address, L).Add(status);
            break;
        case SimRequest::Warning:
            builder.Add(address, L).Add(rule.style).Add(textLength).Add(textBytes, textLength);
            break;
        case SimRequest::Notify: {
            const uint8_t sequence = frame[kAddressOffset + L];
            // Without a scripted entry the reply is an empty text marked as last, so a host
            // fetching texts has an end to reach.
            const uint8_t last = script.hasEntry ? script.entry.value : 1;
            builder.Add(address, L)
                .Add(static_cast<uint8_t>(sequence + wrong))
                .Add(textLength)
                .Add(textBytes, textLength)
                .Add(last);
            break;
        }
        case SimRequest::DelayNotify:
            builder.Add(address, L)
                .Add(script.entry.value)
                .Add(textLength)
                .Add(textBytes, textLength);
            break;
    }
    // The rule has been used up by now, so a silent answer still counts towards its times.
    if (rule.silent) {
        return;
    }
    // The delay is only passed along with the reply; nothing waits here while the mutex is held.
    replies->push_back({FinishReply(builder, rule.corruptChecksum), rule.delayMs});
}

std::vector<SimReceivedFrame> SimDevice::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t SimDevice::ReceivedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receivedCount_;
}

bool SimDevice::WaitForReceived(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases the mutex, which lets Handle run meanwhile. The result is false if the
    // count is still too low at the timeout, and a count already reached returns at once.
    return receivedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return receivedCount_ >= count; });
}

SimImage SimDevice::Image(int module) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index out of range gives a default image rather than an error.
    if (module < 0 || static_cast<size_t>(module) >= images_.size()) {
        return SimImage();
    }
    return images_[static_cast<size_t>(module)];
}

bool SimDevice::IsChosen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chosen_;
}

bool SimDevice::DrawNoise(Frame* bytes) {
    // Drawing noise works on the same fault state that Handle uses, hence the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.DrawNoise(bytes);
}

SimFaultCounts SimDevice::FaultCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.Counts();
}

bool SimDevice::AssignedAddress(uint8_t address[4]) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller's buffer is left untouched until a SetIp request has been accepted.
    if (hasAddress_) {
        std::memcpy(address, address_, sizeof address_);
    }
    return hasAddress_;
}

}  // namespace quorvane
