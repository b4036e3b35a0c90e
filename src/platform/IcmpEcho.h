#pragma once

#include <cstdint>

#include "platform/EchoService.h"

namespace quorvane {

// ICMP echo over a socket of the host: an ICMP "ping" socket where net.ipv4.ping_group_range
// lets the process open one, else a raw ICMP socket where it may open one of those.
class IcmpEcho : public EchoService {
public:
    IcmpEcho() = default;
    ~IcmpEcho() override;
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Opens the socket (closing one left open); false when neither kind can be opened, with the
    // errno of the raw socket's refusal in LastError().
    bool Open() override;
    // One echo request with 8 data bytes; only the reply to this very request ends the wait,
    // other ICMP traffic is read and ignored.
    bool Echo(uint32_t addressNetOrder, int timeoutMs) override;
    void Close() override;
    int LastError() const override { return lastError_; }

    // True when the open socket is a ping socket (the kernel chooses the identifier and passes
    // on only replies that carry it).
    bool IsPingSocket() const { return fd_ >= 0 && pingSocket_; }

private:
    // True when the datagram is the echo reply to the latest request.
    bool IsReplyToLatest(const uint8_t* datagram, int length) const;

    int fd_ = -1;
    bool pingSocket_ = false;
    uint16_t identifier_ = 0;
    uint16_t sequence_ = 0;
    int lastError_ = 0;
};

}  // namespace quorvane
