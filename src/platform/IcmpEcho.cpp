#include "platform/IcmpEcho.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr int kIcmpHeaderBytes = 8;
constexpr int kDataBytes = 8;
constexpr int kMinIpHeaderBytes = 20;
// Datagrams read while waiting for one reply: a flood of other ICMP traffic cannot hold the
// wait beyond its time-out, nor beyond this count.
constexpr int kMaxReadsPerEcho = 1000;

// Identifiers of raw-socket requests, distinct per IcmpEcho of the process, so that two
// services waiting at the same time never take each other's replies.
std::atomic<uint16_t> nextIdentifier{0};

uint16_t InternetChecksum(const uint8_t* bytes, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

uint16_t ReadBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void WriteBigEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFF);
}

// Milliseconds left until deadline, rounded up so that a wait never ends before it; 0 once it
// has passed.
int RemainingMs(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

IcmpEcho::~IcmpEcho() {
    Close();
}

bool IcmpEcho::Open() {
    Close();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
        pingSocket_ = true;
        return true;
    }
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    pingSocket_ = false;
    // Only echo replies are of interest; the kernel keeps the rest of the host's ICMP traffic
    // away from the socket. Without the filter the matching below still sorts it out.
    icmp_filter filter{};
    filter.data = ~(1U << ICMP_ECHOREPLY);
    setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    identifier_ = static_cast<uint16_t>(static_cast<unsigned>(getpid()) ^
                                        static_cast<unsigned>(nextIdentifier.fetch_add(1) << 8));
    return true;
}

void IcmpEcho::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool IcmpEcho::IsReplyToLatest(const uint8_t* datagram, int length) const {
    const uint8_t* icmp = datagram;
    int icmpLength = length;
    if (!pingSocket_) {
        // A raw socket hands over the IP header too.
        if (length < kMinIpHeaderBytes || (datagram[0] >> 4) != 4) {
            return false;
        }
        const int headerBytes = (datagram[0] & 0x0F) * 4;
        if (headerBytes < kMinIpHeaderBytes || headerBytes > length) {
            return false;
        }
        icmp += headerBytes;
        icmpLength -= headerBytes;
    }
    if (icmpLength < kIcmpHeaderBytes || icmp[0] != kEchoReply || icmp[1] != 0) {
        return false;
    }
    if (ReadBigEndian16(icmp + 6) != sequence_) {
        return false;
    }
    // The kernel rewrites and filters the identifier of a ping socket's requests.
    return pingSocket_ || ReadBigEndian16(icmp + 4) == identifier_;
}

bool IcmpEcho::Echo(uint32_t addressNetOrder, int timeoutMs) {
    if (fd_ < 0) {
        return false;
    }
    ++sequence_;
    uint8_t request[kIcmpHeaderBytes + kDataBytes] = {kEchoRequest, 0};
    WriteBigEndian16(request + 4, identifier_);
    WriteBigEndian16(request + 6, sequence_);
    for (int i = 0; i < kDataBytes; ++i) {
        request[kIcmpHeaderBytes + i] = static_cast<uint8_t>('Q' + i);
    }
    WriteBigEndian16(request + 2, InternetChecksum(request, sizeof request));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addressNetOrder;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (sendto(fd_, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
        0) {
        // An address the host cannot reach answers nothing.
        return false;
    }
    for (int reads = 0; reads < kMaxReadsPerEcho; ++reads) {
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = poll(&waiting, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        uint8_t datagram[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd_, datagram, sizeof datagram, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got > 0 && from.sin_addr.s_addr == addressNetOrder &&
            IsReplyToLatest(datagram, static_cast<int>(got))) {
            return true;
        }
        if (RemainingMs(deadline) == 0) {
            return false;
        }
    }
    return false;
}

}  // namespace quorvane
