#include "discovery/CAddressAssignment.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "platform/LocalAddress.h"
#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "protocol/Timeout.h"

namespace quorvane {

namespace {

constexpr int kMsgAddressBlank = 4120;
constexpr int kMsgAddressInUse = 4121;
constexpr int kMsgNoEcho = 4122;
constexpr int kMsgNoVacantAddress = 4140;
constexpr int kMsgArpTable = 4177;
constexpr int kMsgIcmpHandle = 4178;
constexpr int kMsgSetIpTimeOut = 4179;
constexpr int kMsgAddressInvalid = 11200;

// Set IP Address is tried a fixed number of times, whatever the retry count.
constexpr int kSetIpAttempts = 3;
// A device that keeps asking for a restart (status 0x0E or 0x0F) would otherwise hold the
// search for ever; the pause doubles with every one, so ten already wait some 100 s from a
// time-out of 100 ms. After that many, restarts count as further attempts.
constexpr int kMaxSetIpRestarts = 10;

// The status is byte 3 of a five-byte reply, so a copy of four bytes is enough to read it and a
// copy of three or fewer is not.
constexpr int kStatusOffset = 3;
constexpr int kStatusReplyBytes = 5;

// The last octets the scan offers: .1 to .254 except .127, in increasing order.
constexpr int kFirstOctet = 1;
constexpr int kLastOctet = 254;
constexpr int kSkippedOctet = 127;

// The address stays in network order throughout, so it goes into s_addr unchanged; the buffer has
// room for the longest dotted form, 15 characters and the NUL.
std::string Dotted(uint32_t addressNetOrder) {
    in_addr address{};
    address.s_addr = addressNetOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// A typed text as one visible status line: control bytes are shown as \xNN.
std::string Shown(const std::string& typed) {
    std::string shown;
    for (const char c : typed) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

// The references bind to this object's own hostEcho_ and hostArp_. Those are declared before the
// references, so they are constructed first; the methods use only the references.
CAddressAssignment::CAddressAssignment(CProtocolWorker& worker)
    : worker_(worker), echo_(hostEcho_), arp_(hostArp_) {}

CAddressAssignment::CAddressAssignment(CProtocolWorker& worker, EchoService& echo, ArpService& arp)
    : worker_(worker), echo_(echo), arp_(arp) {}

void CAddressAssignment::ReportFailureText(int messageId, const std::string& text) {
    if (worker_.CodedMessages()) {
        worker_.RecordFailure(messageId);
        return;
    }
    worker_.ReportStatus(true, text.c_str());
}

void CAddressAssignment::ReportSystemError(int error) {
    worker_.ReportStatus(true, std::strerror(error));
}

// A negative retry count is taken as 0, so at least one request goes out unless the search is
// cancelled; 3 retries make up to 4 requests. False means either silence or a cancel, so callers
// must ask IsCancelled() before they take it as a vacant address.
bool CAddressAssignment::AnyEchoAnswered(uint32_t addressNetOrder, int timeoutMs, int retries) {
    const int requests = std::max(retries, 0) + 1;
    for (int i = 0; i < requests && !worker_.IsCancelled(); ++i) {
        if (echo_.Echo(addressNetOrder, timeoutMs)) {
            return true;
        }
    }
    return false;
}

bool CAddressAssignment::DeleteFirstEntry(uint32_t addressNetOrder) {
    std::vector<ArpEntry> entries;
    if (!arp_.Read(&entries)) {
        return false;
    }
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const ArpEntry& entry) {
        return entry.address == addressNetOrder;
    });
    if (found != entries.end()) {
        arp_.DeleteEntry(found->address, found->device);
    }
    return true;
}

bool CAddressAssignment::ForgetCachedAddress(uint32_t addressNetOrder) {
    if (DeleteFirstEntry(addressNetOrder)) {
        return true;
    }
    if (worker_.CodedMessages()) {
        worker_.RecordFailure(kMsgArpTable);
    } else {
        ReportSystemError(arp_.LastError());
    }
    return false;
}

bool CAddressAssignment::OpenEcho() {
    if (echo_.Open()) {
        return true;
    }
    if (worker_.CodedMessages()) {
        worker_.RecordFailure(kMsgIcmpHandle);
    } else {
        ReportSystemError(echo_.LastError());
    }
    return false;
}

bool CAddressAssignment::SendSetIp(Window* owner, CReplyMailbox* udp, CReplyMailbox* serial,
                                   const Frame& request, int addressLength,
                                   const std::string& dotted, int port, int retries,
                                   int* timeoutMs) {
    static constexpr uint8_t kNoModule[kMaxAddressLength] = {};
    SendTarget target;
    target.broadcast = true;
    target.port = port;
    if (udp == nullptr) {
        return false;
    }
    int restarts = 0;
    for (int attempt = 0; attempt < kSetIpAttempts; ++attempt) {
        if (worker_.IsCancelled()) {
            return false;
        }
        udp->ResetEvent(ReplyEvent::Reply);
        // A send that fails shows as a time-out, and so does a reply too short to hold a
        // status byte.
        udp->SendFrame(request.data(), static_cast<int>(request.size()), target);
        const int t = *timeoutMs;
        uint8_t reply[kStatusReplyBytes] = {};
        if (udp->WaitReply(ReplySlot::SetIpStatus, static_cast<uint32_t>(t)) != WAIT_OBJECT_0 ||
            udp->CopySetIpStatus(reply, kStatusReplyBytes) <= kStatusOffset) {
            if (!worker_.CodedMessages()) {
                worker_.ReportStatus(true, LoadString(kMsgSetIpTimeOut));
            }
            worker_.RecordFailure(kMsgSetIpTimeOut);
            SleepMs(t);
            *timeoutMs = DoubledTimeout(t);
            continue;
        }
        // The reply's checksum is not looked at: the status byte alone decides.
        const int result =
            worker_.HandleDeviceStatus(owner, reply[kStatusOffset], retries, t, addressLength,
                                       kNoModule, false, false, dotted, port, udp, serial);
        if (result == STATUS_GO_ON) {
            return true;
        }
        if (result == STATUS_GIVE_UP) {
            if (!worker_.CodedMessages()) {
                worker_.ReportStatus(true, LoadString(worker_.LastMessageId()));
            }
            return false;
        }
        if (result == STATUS_RESTART && restarts < kMaxSetIpRestarts) {
            ++restarts;
            attempt = -1;  // the loop's increment makes it the first attempt again
        }
        SleepMs(t);
        *timeoutMs = DoubledTimeout(t);
    }
    return false;
}

int CAddressAssignment::AssignAddress(Window* owner, CReplyMailbox* udp, CReplyMailbox* serial,
                                      bool useSerial, DeviceEntry& device,
                                      const std::string& requestedAddress, int port, int timeoutMs,
                                      int retries) {
    if (useSerial || device.NetworkMode() != 1) {
        return 1;
    }
    const int addressLength = device.kind == 0 ? 1 : device.addrLen;
    int t = timeoutMs;

    uint32_t address = 0;
    if (requestedAddress.empty()) {
        address = FindVacantAddress(t, retries);
        if (address == 0) {
            if (!worker_.IsCancelled()) {
                worker_.ReportFailure(kMsgNoVacantAddress);
            }
            return 0;
        }
    } else {
        in_addr parsed{};
        // A text with a NUL in it is not the address its first part reads as.
        const bool dotted = requestedAddress.find('\0') == std::string::npos &&
                            inet_pton(AF_INET, requestedAddress.c_str(), &parsed) == 1;
        if (dotted && parsed.s_addr == INADDR_ANY) {
            worker_.ReportFailure(kMsgAddressBlank);
            return 0;
        }
        // Only one host's dotted address can be given to a device; the broadcast address is
        // every host's.
        if (!dotted || !IsDottedHostAddress(requestedAddress.c_str())) {
            ReportFailureText(kMsgAddressInvalid, FormatText(LoadString(kMsgAddressInvalid),
                                                             Shown(requestedAddress).c_str()));
            return 0;
        }
        address = parsed.s_addr;
    }
    const std::string dotted = Dotted(address);

    if (!ForgetCachedAddress(address) || !OpenEcho()) {
        return 0;
    }
    const bool inUse = AnyEchoAnswered(address, t, retries);
    echo_.Close();
    if (worker_.IsCancelled()) {
        return 0;
    }
    if (inUse) {
        ReportFailureText(kMsgAddressInUse,
                          FormatText(LoadString(kMsgAddressInUse), dotted.c_str()));
        return 0;
    }

    device.address = dotted;
    uint8_t addressBytes[4];
    std::memcpy(addressBytes, &address, sizeof addressBytes);
    const Frame request = BuildSetIpRequest(addressBytes, device.name);
    if (!SendSetIp(owner, udp, serial, request, addressLength, dotted, port, retries, &t)) {
        return 0;
    }
    // The check above left the host still resolving the address, and Linux asks again only once
    // a second: a device that takes it without announcing itself would be asked after the echoes
    // below had all given up. Forgotten, the first echo asks at once. Where the user may not
    // delete entries, or the table cannot be read, the check goes on as it is.
    DeleteFirstEntry(address);

    if (!OpenEcho()) {
        return 0;
    }
    const bool answered = AnyEchoAnswered(address, t, retries);
    echo_.Close();
    if (answered) {
        device.address = dotted;
        return 1;
    }
    if (!worker_.IsCancelled()) {
        ReportFailureText(kMsgNoEcho, FormatText(LoadString(kMsgNoEcho), dotted.c_str()));
    }
    return 0;
}

uint32_t CAddressAssignment::FindVacantAddress(int timeoutMs, int retries) {
    // A stale hardware address would answer for a host that has gone.
    std::vector<ArpEntry> entries;
    if (!arp_.Read(&entries)) {
        ReportSystemError(arp_.LastError());
        return 0;
    }
    arp_.DeleteAll(entries);

    in_addr own{};
    // Without a readable address of the PC there is no network to scan; this ends with 0 and no
    // status line of its own.
    if (inet_pton(AF_INET, LocalIPv4Address().c_str(), &own) != 1) {
        return 0;
    }
    const uint32_t network = ntohl(own.s_addr) & 0xFFFFFF00U;

    if (!echo_.Open()) {
        ReportSystemError(echo_.LastError());
        return 0;
    }
    for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
        if (octet == kSkippedOctet) {
            continue;
        }
        const uint32_t candidate = htonl(network | static_cast<uint32_t>(octet));
        const bool answered = AnyEchoAnswered(candidate, timeoutMs, retries);
        // Looked at before the answer, since a cancel makes AnyEchoAnswered return false and the
        // candidate would be offered as vacant.
        if (worker_.IsCancelled()) {
            break;
        }
        if (!answered) {
            echo_.Close();
            return candidate;
        }
    }
    echo_.Close();
    return 0;
}

}  // namespace quorvane
