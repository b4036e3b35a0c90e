#include "discovery/CDeviceSearch.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "discovery/CAddressAssignment.h"
#include "platform/ShownText.h"
#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "platform/Window.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"
#include "protocol/Timeout.h"

namespace quorvane {

namespace {

// Message numbers of the search and its steps.
constexpr int kMsgNoNetworkDevice = 4100;
constexpr int kMsgNoSerialDevice = 4101;
constexpr int kMsgChooseSendFailed = 4102;
constexpr int kMsgChooseTimeOut = 4103;
constexpr int kMsgChooseChecksum = 4124;
constexpr int kMsgModuleIdsTimeOut = 4125;
constexpr int kMsgModuleIdsChecksum = 4126;
constexpr int kMsgDeviceInfoTimeOut = 4127;
constexpr int kMsgDeviceInfoChecksum = 4128;
constexpr int kMsgModuleIdsSequence = 4141;
constexpr int kMsgNoDeviceInfo = 4157;
constexpr int kMsgEnumerateSendFailed = 4164;
constexpr int kMsgModuleIdsSendFailed = 4165;
constexpr int kMsgDeviceInfoSendFailed = 4166;
constexpr int kMsgDeviceInfoMismatch = 4176;
constexpr int kMsgSearching = 4613;
constexpr int kMsgSearchingCoded = 5143;
constexpr int kMsgPreparingFailedCoded = 5186;
constexpr int kMsgNoNetworkDeviceCoded = 5188;
constexpr int kMsgNoSerialDeviceCoded = 5189;
// Our own: replies that would not fit the tables, and devices the protocol cannot address.
constexpr int kMsgTooManyModules = 9400;
constexpr int kMsgModuleIdsShort = 9401;
constexpr int kMsgModuleIdsNoLast = 9402;
constexpr int kMsgBadAddressLength = 9403;
constexpr int kMsgNameWithAddress = 11100;

// A device that misses one of the broadcasts can still answer another.
constexpr int kEnumerateRequests = 3;
constexpr int kEnumeratePauseMs = 100;
constexpr int kWaitSliceMs = 100;
// Progress steps besides the wait's slices: the Enumerate requests and the four
// identification steps.
constexpr int kFixedProgressSteps = kEnumerateRequests + 4;
// A silent port costs five pauses of 200 ms, about one second.
constexpr int kProbeAttempts = 5;
constexpr int kProbePauseMs = 200;

// Enumerate reply layout.
constexpr int kEnumerateNameOffset = 3;
// The name starts at byte 3 and the kind byte is at 27, which leaves 24 bytes between them; the
// four fields from 27 on are one byte each.
constexpr int kEnumerateKindOffset = 27;
constexpr int kEnumerateAddressLengthOffset = 28;
constexpr int kEnumerateProtocolOffset = 29;
constexpr int kEnumerateNetFlagsOffset = 30;

// Status reply: magic, type, status, checksum.
constexpr int kStatusReplyLength = 5;
constexpr int kStatusOffset = 3;

// Module-ID reply: magic, type, sequence number, count (2 bytes), addresses, last flag, checksum.
constexpr int kModuleIdsSequenceOffset = 3;
constexpr int kModuleIdsCountOffset = 4;
constexpr int kModuleIdsAddressOffset = 6;
// Six bytes before the addresses, then the last flag and the checksum. Two addresses of 6 bytes
// make a reply of 20 bytes, with the flag at 18 and the checksum at 19.
constexpr int kModuleIdsOverhead = 8;
// The sequence number is one byte, so 0 to 255 are all there are.
constexpr int kSequenceNumbers = 256;

// Device-information reply: magic, type, L address bytes, 45 payload bytes, checksum.
constexpr int kDeviceInfoAddressOffset = 3;
// Three bytes before the address, 45 of payload and the checksum. With a 6-byte address the reply
// has 55 bytes: the payload starts at 9 and the checksum is at 54.
constexpr int kDeviceInfoOverhead = 49;
constexpr int kDeviceInfoCapacity = kMaxAddressLength + kDeviceInfoOverhead;

// Fields of the device-information payload: offset and width.
struct PayloadField {
    int offset;
    int width;
};
// The fields lie back to back and fill the payload exactly: the last one starts at 37 and is 8
// wide, which ends at 45. A change to one width moves all the fields after it.
constexpr PayloadField kModelField{0, 16};
constexpr PayloadField kHardwareField{16, 7};
constexpr PayloadField kVersionField{23, 3};
constexpr PayloadField kReleaseField{26, 4};
constexpr PayloadField kUpgradeVersionField{30, 3};
constexpr PayloadField kUpgradeReleaseField{33, 4};
constexpr PayloadField kCpuField{37, 8};

// A device text field: its characters up to the first NUL, at most the field's width, always
// terminated within the destination of N characters.
template <size_t N>
void CopyText(char (&destination)[N], const uint8_t* payload, PayloadField field) {
    // One character of the destination is kept for the NUL, so a 3-character version needs an
    // array of 4 to be held whole.
    const size_t width = std::min(static_cast<size_t>(field.width), N - 1);
    size_t length = 0;
    while (length < width && payload[field.offset + static_cast<int>(length)] != 0) {
        ++length;
    }
    std::memcpy(destination, payload + field.offset, length);
    destination[length] = '\0';
}

// The count is sent high byte first: 01 02 means 258 modules. It comes from the device unchecked,
// so GetModuleIds compares it with the reply's length before using it.
int ReplyModuleCount(const uint8_t* reply) {
    return (reply[kModuleIdsCountOffset] << 8) | reply[kModuleIdsCountOffset + 1];
}

// Clears the reply event, then sends request: an exchange's attempt begins. False when there is
// no link or the send fails.
bool SendRequest(CReplyMailbox* link, const Frame& request, const SendTarget& target) {
    // Link() may return null. Failing here means that the exchanges reach WaitReply only with a
    // link.
    if (link == nullptr) {
        return false;
    }
    link->ResetEvent(ReplyEvent::Reply);
    return link->SendFrame(request.data(), static_cast<int>(request.size()), target);
}

}  // namespace

// Cancel comes first so that the loops of Run end early; the thread must then be joined, because
// it uses this object and destroying a joinable std::thread ends the program.
CDeviceSearch::~CDeviceSearch() {
    Cancel();
    Join();
}

bool CDeviceSearch::StartSearch(bool codedMessages, Window* owner, CReplyMailbox* serial,
                                CReplyMailbox* udp, int port, int timeoutMs, int retries,
                                bool useSerial, const std::string& requestedAddress,
                                DeviceTable* devices, ModuleAddressTable* modules,
                                ModuleTable* moduleInfo) {
    return StartSearch(SearchParams{codedMessages, owner, serial, udp, port, timeoutMs, retries,
                                    useSerial, requestedAddress, devices, modules, moduleInfo});
}

bool CDeviceSearch::StartSearch(const SearchParams& params) {
    if (IsRunning() || params.devices == nullptr || params.modules == nullptr ||
        params.moduleInfo == nullptr) {
        return false;
    }
    // The previous thread has sent its last message; it ends at once.
    Join();
    SetCodedMessages(params.codedMessages);
    owner_ = params.owner;
    serial_ = params.serial;
    udp_ = params.udp;
    port_ = params.udpPort;
    timeoutMs_ = params.timeoutMs;
    retries_ = params.retries;
    useSerial_ = params.useSerial;
    requestedAddress_ = params.requestedAddress;
    devices_ = params.devices;
    modules_ = params.modules;
    moduleInfo_ = params.moduleInfo;
    // All three: module tables left from an earlier search would stay pairable after a search
    // that finds nobody, with no master device to send their firmware through.
    devices_->count = 0;
    modules_->count = 0;
    moduleInfo_->count = 0;
    selectedIndex_.store(-1);
    running_.store(true);
    ClearCancel();
    try {
        thread_ = std::thread(&CDeviceSearch::Run, this);
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void CDeviceSearch::Join() {
    // Does nothing when no thread was started or it has already been joined. The search thread
    // itself is left out, as a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void CDeviceSearch::ReportStatus(bool logIt, const char* text) {
    if (owner_ != nullptr) {
        owner_->StatusText(text != nullptr ? text : "", logIt);
    }
}

void CDeviceSearch::ReportOwnFailure(int messageId, const std::string& text) {
    if (CodedMessages()) {
        RecordFailure(messageId);
        return;
    }
    ReportStatus(true, text.c_str());
}

void CDeviceSearch::ProgressRange(int steps) {
    if (owner_ != nullptr) {
        owner_->ProgressRange(steps);
    }
}

void CDeviceSearch::ProgressStep() {
    if (owner_ != nullptr) {
        owner_->ProgressStep();
    }
}

// Picks the mailbox by the mode of the search; the result is null when the caller gave none for
// that mode.
CReplyMailbox* CDeviceSearch::Link() const {
    return useSerial_ ? serial_ : udp_;
}

void CDeviceSearch::Run() {
    const int wait = ScaledTimeout(Timeout(), retries_);
    ProgressRange((wait + 99) / 100 + kFixedProgressSteps);
    ReportStatus(false, LoadString(CodedMessages() ? kMsgSearchingCoded : kMsgSearching));

    for (int i = 0; i < kEnumerateRequests && !IsCancelled(); ++i) {
        // A request that could not be sent has been reported; the others may still go out.
        SendEnumerate();
        SleepMs(kEnumeratePauseMs);
        ProgressStep();
    }
    // The link collects the Enumerate replies meanwhile.
    for (int remaining = wait; remaining > 0 && !IsCancelled();) {
        const int slice = std::min(kWaitSliceMs, remaining);
        SleepMs(slice);
        remaining -= slice;
        ProgressStep();
    }

    const bool complete = !IsCancelled() && IdentifyDevice();
    if (owner_ != nullptr) {
        owner_->DiscoveryDone(complete);
    }
    // Last: once the owner sees the search idle, nothing of it runs any more.
    running_.store(false);
}

// Broadcast with no address, since no device is known yet. A failure is reported here, which is
// why both callers can ignore the result.
int CDeviceSearch::SendEnumerate() {
    const Frame request = BuildEnumerateRequest();
    CReplyMailbox* link = Link();
    const SendTarget target{true, "", port_};
    if (link == nullptr ||
        !link->SendFrame(request.data(), static_cast<int>(request.size()), target)) {
        ReportFailure(kMsgEnumerateSendFailed);
        return 0;
    }
    return 1;
}

// Blocks its caller for up to five rounds of 200 ms and returns 1 once a reply has been collected.
// The area must be the one that the given mailbox fills, because only its count is looked at.
int CDeviceSearch::ProbeSerialPort(CReplyMailbox* serial, ReplyArea* area) {
    if (IsRunning() || serial == nullptr || area == nullptr) {
        return 0;
    }
    // An ended search thread must be gone before its link and mode change under it.
    Join();
    serial_ = serial;
    useSerial_ = true;
    ClearCancel();
    auto collected = [area] {
        std::lock_guard<std::mutex> guard(area->lock);
        return area->count;
    };
    {
        std::lock_guard<std::mutex> guard(area->lock);
        // Replies left from an earlier port or probe would otherwise count as an answer from this
        // one.
        area->count = 0;
    }
    for (int i = 0; i < kProbeAttempts && !IsCancelled(); ++i) {
        SendEnumerate();
        SleepMs(kProbePauseMs);
        // Looked at after each pause, so the shortest successful probe takes one pause.
        if (collected() != 0) {
            break;
        }
    }
    return collected() != 0 ? 1 : 0;
}

int CDeviceSearch::FillDeviceTable() {
    CReplyMailbox* link = Link();
    // The ReplyArea holds at most 100 records, well within the device table; the bound keeps
    // it so should either ever change.
    const int count =
        std::min(link != nullptr ? link->EnumerateCount() : 0, DeviceTable::kCapacity);
    int filled = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* found = link->EnumerateRecord(i);
        if (found == nullptr) {
            break;
        }
        uint8_t record[kEnumerateReplyLength];
        std::memcpy(record, found, sizeof record);
        DeviceEntry& entry = (*devices_)[i];
        entry.kind = record[kEnumerateKindOffset];
        if (!useSerial_) {
            entry.address = link->SenderAddress(i);
            entry.port = link->SenderPort(i);
        }
        std::memcpy(entry.name, record + kEnumerateNameOffset, kDeviceNameWidth);
        entry.name[kDeviceNameWidth] = '\0';
        entry.addrLen =
            entry.kind != 0 && entry.kind != 1 ? record[kEnumerateAddressLengthOffset] : 1;
        entry.protoByte = record[kEnumerateProtocolOffset];
        entry.netFlags = record[kEnumerateNetFlagsOffset];
        filled = i + 1;
    }
    devices_->count = filled;
    return filled;
}

int CDeviceSearch::PickMaster(int filled) {
    int selected = -1;
    if (filled > 1) {
        std::vector<std::string> names = MasterNames();
        // The whole list goes to the dialog, which shows what it can; whatever it answers, an
        // index outside the list chooses nobody.
        const MasterChoice choice =
            owner_ != nullptr ? owner_->SelectMaster(names) : MasterChoice{};
        if (choice.ok && choice.index >= 0 && choice.index < filled) {
            selected = choice.index;
        }
    } else if (filled == 1) {
        selected = 0;
    }
    return selected;
}

bool CDeviceSearch::IdentifyDevice() {
    const int filled = FillDeviceTable();
    selectedIndex_.store(-1);
    if (IsCancelled()) {
        return false;
    }
    const int selected = PickMaster(filled);
    selectedIndex_.store(selected);

    if (selected == -1) {
        const int id = useSerial_ ? kMsgNoSerialDevice : kMsgNoNetworkDevice;
        if (CodedMessages()) {
            const int coded = useSerial_ ? kMsgNoSerialDeviceCoded : kMsgNoNetworkDeviceCoded;
            ReportStatus(true, FormatText(LoadString(coded), id).c_str());
        } else {
            ReportStatus(true, LoadString(id));
        }
        ProgressRange(0);
        return false;
    }

    // The preparing steps; a cancel between them ends the search like a failed step, silently.
    int (CDeviceSearch::*const preparing[])() = {
        &CDeviceSearch::ChooseMaster, &CDeviceSearch::AssignAddress, &CDeviceSearch::GetModuleIds};
    for (auto step : preparing) {
        if (IsCancelled() || (this->*step)() != 1) {
            if (CodedMessages() && !IsCancelled()) {
                ReportStatus(
                    true,
                    FormatText(LoadString(kMsgPreparingFailedCoded), LastMessageId()).c_str());
            }
            ProgressRange(0);
            return false;
        }
        ProgressStep();
    }
    if (IsCancelled() || GetDeviceInfo() != 1) {
        if (!IsCancelled()) {
            if (CodedMessages()) {
                ReportStatus(
                    true,
                    FormatText(LoadString(kMsgPreparingFailedCoded), kMsgNoDeviceInfo).c_str());
            } else {
                ReportStatus(true, LoadString(kMsgNoDeviceInfo));
            }
        }
        ProgressRange(0);
        return false;
    }
    ProgressStep();
    ProgressRange(0);
    return true;
}

std::vector<std::string> CDeviceSearch::MasterNames() const {
    const int count = devices_->count;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* name = (*devices_)[i].name;
        names.emplace_back(name[0] == '\0' ? "???" : name);
    }
    if (useSerial_) {
        return names;
    }
    // Racks that share a name would be lines the user cannot tell apart; their addresses can.
    std::vector<std::string> shown = names;
    for (int i = 0; i < count; ++i) {
        const auto same = std::count(names.begin(), names.end(), names[static_cast<size_t>(i)]);
        if (same > 1) {
            shown[static_cast<size_t>(i)] =
                FormatText(LoadString(kMsgNameWithAddress), names[static_cast<size_t>(i)].c_str(),
                           (*devices_)[i].address.c_str());
        }
    }
    return shown;
}

int CDeviceSearch::ChooseMaster() {
    DeviceEntry& device = Chosen();
    const int L = device.kind == 0 ? 1 : device.addrLen;
    // L sizes every later request and reply; a device announcing more bytes than an address
    // has cannot be talked to.
    if (L < 1 || L > kMaxAddressLength) {
        ReportOwnFailure(kMsgBadAddressLength, FormatText(LoadString(kMsgBadAddressLength),
                                                          ShownText(device.name).c_str(), L));
        return 0;
    }
    CReplyMailbox* link = Link();
    if (link != nullptr) {
        link->SetAddressLength(L);
        // From the search's sender: a device that answered by broadcast before it had an
        // address is heard from there until it is given one.
        link->SetPeer(device.address);
    }

    const Frame request = BuildChooseMasterRequest(device.name);
    const bool broadcast = device.NetworkMode() != 0;
    const SendTarget target{broadcast, device.address, port_};
    const uint8_t noAddress[kMaxAddressLength] = {};
    int t = Timeout();
    for (int attempt = 0; attempt <= retries_;) {
        if (IsCancelled()) {
            return 0;
        }
        if (!SendRequest(link, request, target)) {
            ReportFailure(kMsgChooseSendFailed);
            SleepMs(t);
            t = DoubledTimeout(t);
            ++attempt;
            continue;
        }
        if (link->WaitReply(ReplySlot::Status, static_cast<uint32_t>(t)) != WAIT_OBJECT_0) {
            ReportFailure(kMsgChooseTimeOut);
            ++attempt;
            continue;
        }
        uint8_t reply[kStatusReplyLength] = {};
        const int copied = link->CopyStatus(reply, kStatusReplyLength);
        if (copied < kStatusReplyLength ||
            Checksum(reply, kStatusReplyLength - 1) != reply[kStatusReplyLength - 1]) {
            ReportFailure(kMsgChooseChecksum);
            ++attempt;
            continue;
        }
        const uint8_t status = reply[kStatusOffset];
        if (status == 0) {
            return 1;
        }
        const int result = HandleDeviceStatus(owner_, status, retries_, t, L, noAddress, useSerial_,
                                              broadcast, device.address, port_, udp_, serial_);
        if (result == STATUS_GO_ON) {
            return 1;
        }
        if (result == STATUS_GIVE_UP) {
            if (!CodedMessages()) {
                ReportStatus(true, LoadString(LastMessageId()));
            }
            return 0;
        }
        SleepMs(t);
        t = DoubledTimeout(t);
        attempt = result == STATUS_RESTART ? 0 : attempt + 1;
    }
    return 0;
}

int CDeviceSearch::AssignAddress() {
    if (useSerial_ || Chosen().NetworkMode() != 1) {
        return 1;
    }
    CAddressAssignment assignment(*this);
    return assignment.AssignAddress(owner_, udp_, serial_, useSerial_, Chosen(), requestedAddress_,
                                    port_, timeoutMs_, retries_);
}

bool CDeviceSearch::ExchangeModuleIds(uint8_t sequence, uint8_t* reply, int capacity, int* length) {
    const DeviceEntry& device = Chosen();
    CReplyMailbox* link = Link();
    const Frame request = BuildGetModuleIdsRequest(sequence);
    // At the configured port: a device may answer from another port than the one it hears on.
    const SendTarget target{device.NetworkMode() == 2, device.address, port_};
    int t = Timeout();
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        if (IsCancelled()) {
            return false;
        }
        if (!SendRequest(link, request, target)) {
            ReportFailure(kMsgModuleIdsSendFailed);
            return false;
        }
        if (link->WaitReply(ReplySlot::ModuleIds, static_cast<uint32_t>(t)) != WAIT_OBJECT_0) {
            ReportFailure(kMsgModuleIdsTimeOut);
            t = DoubledTimeout(t);
            continue;
        }
        // Never read past what was copied: a reply too short to hold its fixed fields cannot
        // be checked and fails like a wrong checksum.
        const int copied = link->CopyModuleIds(reply, capacity);
        if (copied < kModuleIdsOverhead || Checksum(reply, copied - 1) != reply[copied - 1]) {
            ReportFailure(kMsgModuleIdsChecksum);
            continue;
        }
        if (reply[kModuleIdsSequenceOffset] != sequence) {
            ReportFailure(kMsgModuleIdsSequence);
            continue;
        }
        *length = copied;
        return true;
    }
    return false;
}

int CDeviceSearch::GetModuleIds() {
    const DeviceEntry& device = Chosen();
    // Devices of these kinds are not asked: they count as one module with a default address, and
    // GetDeviceInfo then treats them like the rest.
    if (device.kind == 0 || device.kind == 1) {
        (*modules_)[0] = ModuleAddress{};
        modules_->count = 1;
        return 1;
    }
    const int L = device.addrLen;
    modules_->count = 0;
    if (L < 1 || L > kMaxAddressLength) {
        return 0;
    }
    // As large as the slot itself, so a reply is not cut by this buffer.
    std::vector<uint8_t> reply(static_cast<size_t>(SlotCapacity(ReplySlot::ModuleIds)));
    for (int sequence = 0; sequence < kSequenceNumbers; ++sequence) {
        if (IsCancelled()) {
            return 0;
        }
        int length = 0;
        if (!ExchangeModuleIds(static_cast<uint8_t>(sequence), reply.data(),
                               static_cast<int>(reply.size()), &length)) {
            return 0;
        }
        const int count = ReplyModuleCount(reply.data());
        const int lastFlagOffset = kModuleIdsAddressOffset + count * L;
        // Checked before any address or the last flag is read, because the count is the device's
        // own claim and a large one would lead past the received bytes.
        if (length < count * L + kModuleIdsOverhead) {
            ReportOwnFailure(kMsgModuleIdsShort,
                             FormatText(LoadString(kMsgModuleIdsShort), count, length));
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            ModuleAddress address;
            std::memcpy(address.mid, reply.data() + kModuleIdsAddressOffset + i * L,
                        static_cast<size_t>(L));
            if (!modules_->Add(address)) {
                ReportOwnFailure(kMsgTooManyModules, FormatText(LoadString(kMsgTooManyModules),
                                                                ModuleAddressTable::kCapacity));
                return 0;
            }
        }
        // Only the value 1 marks the last packet; with any other value the next sequence number is
        // asked for.
        if (reply[static_cast<size_t>(lastFlagOffset)] == 1) {
            // A cancel during the last packet still makes the step fail, so the search does not go
            // on to the device details.
            return IsCancelled() ? 0 : 1;
        }
    }
    // Every sequence number has been asked for: a device that never marks its last packet
    // would otherwise be asked forever.
    ReportOwnFailure(kMsgModuleIdsNoLast,
                     FormatText(LoadString(kMsgModuleIdsNoLast), kSequenceNumbers));
    return 0;
}

bool CDeviceSearch::ExchangeDeviceInfo(const uint8_t* mid, int L, uint8_t* reply) {
    const DeviceEntry& device = Chosen();
    CReplyMailbox* link = Link();
    const Frame request = BuildGetDeviceInfoRequest(mid, L);
    const bool broadcast = device.NetworkMode() == 2 || device.protoByte == 1;
    const SendTarget target{broadcast, device.address, port_};
    const int replyLength = L + kDeviceInfoOverhead;
    int t = Timeout();
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        if (IsCancelled()) {
            return false;
        }
        if (!SendRequest(link, request, target)) {
            ReportFailure(kMsgDeviceInfoSendFailed);
            continue;
        }
        if (link->WaitReply(ReplySlot::DeviceInfo, static_cast<uint32_t>(t)) != WAIT_OBJECT_0) {
            ReportFailure(kMsgDeviceInfoTimeOut);
            SleepMs(t);
            t = DoubledTimeout(t);
            continue;
        }
        // A reply cut short cannot be checked; it fails like a wrong checksum.
        const int copied = link->CopyDeviceInfo(reply, replyLength);
        if (copied < replyLength || Checksum(reply, replyLength - 1) != reply[replyLength - 1]) {
            ReportFailure(kMsgDeviceInfoChecksum);
            SleepMs(t);
            t = DoubledTimeout(t);
            continue;
        }
        if (std::memcmp(reply + kDeviceInfoAddressOffset, mid, static_cast<size_t>(L)) != 0) {
            ReportFailure(kMsgDeviceInfoMismatch);
            SleepMs(t);
            t = DoubledTimeout(t);
            continue;
        }
        return true;
    }
    return false;
}

// Fills one row for each module address, with the same index in both tables. One module that
// cannot be read fails the whole step.
int CDeviceSearch::GetDeviceInfo() {
    const DeviceEntry& device = Chosen();
    const int L = device.addrLen;
    const int count = modules_->count;
    // No modules is a failure here, although GetModuleIds accepts a last packet without addresses.
    if (count == 0 || L < 1 || L > kMaxAddressLength) {
        return 0;
    }
    CReplyMailbox* link = Link();
    uint8_t reply[kDeviceInfoCapacity] = {};
    for (int k = 0; k < count; ++k) {
        if (IsCancelled()) {
            return 0;
        }
        const ModuleAddress& address = (*modules_)[k];
        if (!ExchangeDeviceInfo(address.mid, L, reply)) {
            return 0;
        }
        ModuleInfo& info = (*moduleInfo_)[k];
        if (!useSerial_) {
            info.address = link->SenderAddress(0);
            info.port = link->SenderPort(0);
        }
        // The payload follows the address, so its start moves with L: byte 4 for length 1, byte 9
        // for length 6.
        const uint8_t* payload = reply + kDeviceInfoAddressOffset + L;
        std::memcpy(info.deviceName, device.name, sizeof info.deviceName);
        CopyText(info.model, payload, kModelField);
        CopyText(info.hwModule, payload, kHardwareField);
        // The whole array is copied, including any bytes beyond L; addressLength tells how many of
        // them count.
        std::memcpy(info.mid, address.mid, sizeof info.mid);
        info.addressLength = device.addrLen;
        info.deviceKind = device.kind;
        CopyText(info.fwVersion, payload, kVersionField);
        CopyText(info.fwRelease, payload, kReleaseField);
        CopyText(info.upgradeVersion, payload, kUpgradeVersionField);
        CopyText(info.upgradeRelease, payload, kUpgradeReleaseField);
        CopyText(info.cpuType, payload, kCpuField);
    }
    // Set only after all rows are filled. Until then it stays at the 0 from StartSearch, so a
    // failed or cancelled step leaves no partly filled table in view.
    moduleInfo_->count = count;
    return 1;
}

}  // namespace quorvane
