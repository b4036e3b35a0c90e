#include "protocol/CProtocolWorker.h"

#include <algorithm>
#include <cstring>

#include "platform/ShownText.h"
#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "platform/Window.h"
#include "protocol/Checksum.h"
#include "protocol/Requests.h"
#include "protocol/StatusCodeTable.h"
#include "protocol/Timeout.h"

namespace quorvane {

namespace {

// Message numbers of the device-warning exchanges.
constexpr int kMsgTimeOut = 4169;
constexpr int kMsgSocketFailed = 4170;
constexpr int kMsgSerialFailed = 4171;
constexpr int kMsgDelayNotifyMismatch = 4172;
constexpr int kMsgDelayNotifyChecksum = 4173;
constexpr int kMsgNotifyChecksum = 4174;
constexpr int kMsgNotifyMismatch = 4175;
constexpr int kMsgWarningTimeOut = 4146;
constexpr int kMsgUnknownWarning = 4614;
constexpr int kMsgUnknownRecoverable = 4615;
constexpr int kMsgUnknownNonRecoverable = 4616;
constexpr int kMsgUnknownStatus = 11400;

// The pause a "DM" reply may ask for, in units of 500 ms; other values ask for none.
constexpr int kDelayUnitMs = 500;
constexpr int kMaxDelayUnits = 120;
constexpr uint8_t kDelayMoreToSay = 0x80;

// Offsets in the text replies, after the magic, the type and the L address bytes.
constexpr int kHeaderBytes = 3;
// "DM" and "WM": delay or answer style, n, text, checksum.
constexpr int kDelayNotifyOverhead = 6;
// "NM": sequence number, n, text, last flag, checksum.
constexpr int kNotifyOverhead = 7;

// A device text as a status line or box text: "< " and the text up to its first NUL.
std::string DeviceText(const uint8_t* text, int n) {
    const void* nul = std::memchr(text, 0, static_cast<size_t>(n));
    const int shown =
        nul == nullptr ? n : static_cast<int>(static_cast<const uint8_t*>(nul) - text);
    return "< " + ShownText(std::string_view(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(shown)));
}

// The total frame length a text reply announces, or 0 when fewer bytes than needed to read its
// length byte, or than it announces, were copied.
int AnnouncedLength(const uint8_t* reply, int copied, int addressLength, int overhead) {
    const int lengthOffset = kHeaderBytes + addressLength + 1;
    if (copied <= lengthOffset) {
        return 0;
    }
    const int total = reply[lengthOffset] + addressLength + overhead;
    return copied < total ? 0 : total;
}

BoxButtons ButtonsOf(uint8_t answerStyle) {
    switch (answerStyle) {
        case 1:
            return BoxButtons::OkCancel;
        case 2:
            return BoxButtons::RetryCancel;
        default:
            return BoxButtons::YesNo;
    }
}

}  // namespace

void CProtocolWorker::ReportStatus(bool, const char*) {}

uint8_t CProtocolWorker::Checksum(const uint8_t* bytes, int length) {
    return quorvane::Checksum(bytes, length);
}

const char* CProtocolWorker::StatusMessage(uint8_t status) {
    const StatusCodeRow* row = LookupStatusCode(status);
    if (row == nullptr) {
        return nullptr;
    }
    statusText = LoadString(row->messageId);
    return statusText.c_str();
}

void CProtocolWorker::ReportFailure(int messageId) {
    if (CodedMessages()) {
        RecordFailure(messageId);
        return;
    }
    ReportStatus(true, LoadString(messageId));
}

int CProtocolWorker::HandleDeviceStatus(Window* owner, uint8_t status, int retries, int timeoutMs,
                                        int addressLength, const uint8_t* address, bool useSerial,
                                        bool broadcast, const std::string& hostAddress, int port,
                                        CReplyMailbox* udp, CReplyMailbox* serial) {
    context.owner = owner;
    context.retries = retries;
    context.timeoutMs = timeoutMs;
    // A length from a faulty device must never size a request or a comparison.
    context.addressLength = std::clamp(addressLength, 1, kMaxAddressLength);
    std::memset(context.address, 0, sizeof(context.address));
    if (address != nullptr) {
        std::memcpy(context.address, address, static_cast<size_t>(context.addressLength));
    }
    context.useSerial = useSerial;
    context.broadcast = broadcast;
    context.hostAddress = hostAddress;
    context.port = port;
    context.udp = udp;
    context.serial = serial;

    switch (status) {
        case 0x00:
            return STATUS_GO_ON;
        case 0x01:
            GetNotify(1);
            return STATUS_GO_ON;
        case 0x02:
            return GetDelayAndNotify() == 1 ? STATUS_GO_ON : STATUS_GIVE_UP;
        case 0x0E:
            return GetDelayAndNotify() == 1 ? STATUS_RESTART : STATUS_GIVE_UP;
        case 0x0F:
            GetNotify(1);
            return STATUS_RESTART;
        case 0x10:
            if (GetWarningMessage() == 0) {
                return STATUS_GO_ON;
            }
            RecordFailure(kMsgUnknownWarning);
            return STATUS_GIVE_UP;
        case 0x20:
            GetNotify(0);
            RecordFailure(kMsgUnknownRecoverable);
            return STATUS_TRY_AGAIN;
        case 0x40:
            GetNotify(0);
            RecordFailure(kMsgUnknownNonRecoverable);
            return STATUS_GIVE_UP;
        case 0x21:
        case 0x22:
        case 0x41:
        case 0x42:
        case 0x43: {
            const StatusCodeRow* row = LookupStatusCode(status);
            StatusMessage(status);
            ReportFailure(row->messageId);
            RecordFailure(row->messageId);
            return row->statusClass == StatusClass::Recoverable ? STATUS_TRY_AGAIN : STATUS_GIVE_UP;
        }
        default:
            // A code this side does not know. Success would let a request pass that the device
            // did not accept, and a restart could loop forever on a device that keeps sending
            // it; a further attempt repeats the request within the caller's attempt limit and
            // then fails. The line names the code, so that a failed exchange never ends
            // without a reason (in coded mode its number is the code shown).
            if (!CodedMessages()) {
                ReportStatus(true, FormatText(LoadString(kMsgUnknownStatus), status).c_str());
            }
            RecordFailure(kMsgUnknownStatus);
            return STATUS_TRY_AGAIN;
    }
}

CReplyMailbox* CProtocolWorker::ContextLink() const {
    return context.useSerial ? context.serial : context.udp;
}

bool CProtocolWorker::ExchangeText(const uint8_t* request, int requestLength, ReplySlot slot,
                                   uint8_t* reply, int* replyLength) {
    const bool notify = slot == ReplySlot::Notify;
    const int L = context.addressLength;
    const int overhead = notify ? kNotifyOverhead : kDelayNotifyOverhead;
    const int checksumFailure = notify ? kMsgNotifyChecksum : kMsgDelayNotifyChecksum;
    const int mismatchFailure = notify ? kMsgNotifyMismatch : kMsgDelayNotifyMismatch;
    // The echo covers the address, and for "NM" the sequence number after it: exactly the
    // request's bytes at the same place.
    const int echoLength = notify ? L + 1 : L;
    const int sendFailure = context.useSerial ? kMsgSerialFailed : kMsgSocketFailed;

    CReplyMailbox* link = ContextLink();
    if (link == nullptr) {
        RecordFailure(sendFailure);
        return false;
    }
    const SendTarget target{context.broadcast, context.hostAddress, context.port};
    int t = std::max(context.timeoutMs, 0);
    for (int attempt = 0; attempt <= context.retries; ++attempt) {
        if (attempt > 0) {
            SleepMs(t);
            t = DoubledTimeout(t);
        }
        link->ResetEvent(ReplyEvent::Notify);
        if (!link->SendFrame(request, requestLength, target)) {
            RecordFailure(sendFailure);
            continue;
        }
        if (link->WaitReply(slot, static_cast<uint32_t>(t)) != WAIT_OBJECT_0) {
            RecordFailure(kMsgTimeOut);
            continue;
        }
        const int copied = notify ? link->CopyNotify(reply, kTextReplyCapacity)
                                  : link->CopyDelayNotify(reply, kTextReplyCapacity);
        // A reply cut short cannot be checked; it fails like a wrong checksum.
        const int total = AnnouncedLength(reply, copied, L, overhead);
        if (total == 0 || Checksum(reply, total - 1) != reply[total - 1]) {
            RecordFailure(checksumFailure);
            continue;
        }
        if (std::memcmp(reply + kHeaderBytes, request + kHeaderBytes,
                        static_cast<size_t>(echoLength)) != 0) {
            RecordFailure(mismatchFailure);
            continue;
        }
        *replyLength = total;
        return true;
    }
    return false;
}

int CProtocolWorker::GetDelayAndNotify() {
    const int L = context.addressLength;
    const Frame request = BuildGetDelayNotifyRequest(context.address, L);
    uint8_t reply[kTextReplyCapacity] = {};
    for (;;) {
        int length = 0;
        if (!ExchangeText(request.data(), static_cast<int>(request.size()), ReplySlot::DelayNotify,
                          reply, &length)) {
            return 0;
        }
        const uint8_t delay = reply[kHeaderBytes + L];
        const int n = reply[kHeaderBytes + L + 1];
        if (n != 0) {
            ReportStatus(true, DeviceText(reply + kHeaderBytes + L + 2, n).c_str());
        }
        const int units = delay & 0x7F;
        if (units >= 1 && units <= kMaxDelayUnits) {
            SleepMs(units * kDelayUnitMs);
        }
        if ((delay & kDelayMoreToSay) == 0) {
            return 1;
        }
        // A device may ask again forever; only a cancel of the worker ends that.
        if (IsCancelled()) {
            return 0;
        }
    }
}

void CProtocolWorker::GetNotify(int showAlways) {
    const int L = context.addressLength;
    const bool show = showAlways == 1 || !CodedMessages();
    uint8_t reply[kTextReplyCapacity] = {};
    for (uint8_t sequence = 0;; ++sequence) {
        const Frame request = BuildGetNotifyRequest(context.address, L, sequence);
        int length = 0;
        if (!ExchangeText(request.data(), static_cast<int>(request.size()), ReplySlot::Notify,
                          reply, &length)) {
            return;
        }
        const int n = reply[kHeaderBytes + L + 1];
        if (n != 0 && show) {
            ReportStatus(true, DeviceText(reply + kHeaderBytes + L + 2, n).c_str());
        }
        if (reply[kHeaderBytes + L + 2 + n] == 1) {
            return;
        }
        // A device that never sets its last flag is stopped only by a cancel.
        if (IsCancelled()) {
            return;
        }
    }
}

int CProtocolWorker::GetWarningMessage() {
    const int L = context.addressLength;
    const Frame request = BuildGetWarningRequest(L);
    CReplyMailbox* link = ContextLink();
    if (link == nullptr) {
        return 1;
    }
    const SendTarget target{context.broadcast, context.hostAddress, context.port};
    uint8_t reply[kTextReplyCapacity] = {};
    int t = std::max(context.timeoutMs, 0);
    for (int attempt = 0; attempt <= context.retries; ++attempt) {
        if (attempt > 0) {
            SleepMs(t);
            t = DoubledTimeout(t);
        }
        link->ResetEvent(ReplyEvent::Reply);
        if (!link->SendFrame(request.data(), static_cast<int>(request.size()), target)) {
            continue;
        }
        if (link->WaitReply(ReplySlot::Warning, static_cast<uint32_t>(t)) != WAIT_OBJECT_0) {
            if (CodedMessages()) {
                RecordFailure(kMsgWarningTimeOut);
            }
            continue;
        }
        const int copied = link->CopyWarning(reply, kTextReplyCapacity);
        const int total = AnnouncedLength(reply, copied, L, kDelayNotifyOverhead);
        if (total == 0 || Checksum(reply, total - 1) != reply[total - 1]) {
            continue;
        }
        // Without an owner nobody can accept the warning.
        if (context.owner == nullptr) {
            return 1;
        }
        const uint8_t answerStyle = reply[kHeaderBytes + L];
        const int n = reply[kHeaderBytes + L + 1];
        BoxStyle style;
        style.buttons = ButtonsOf(answerStyle);
        style.icon = BoxIcon::Question;
        const BoxResult answer =
            context.owner->MessageBox(DeviceText(reply + kHeaderBytes + L + 2, n), "", style);
        return answer == BoxResult::Cancel || answer == BoxResult::No ? 1 : 0;
    }
    return 1;
}

}  // namespace quorvane
