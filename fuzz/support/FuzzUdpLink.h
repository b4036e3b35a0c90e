#pragma once

#include <string>

#include "link/CUdpLink.h"
#include "support/ReplySource.h"

namespace quorvane::fuzz {

// The datagram link without a socket: every request is checked and answered from a
// ReplySource, whose pieces go through the link's own filing as datagrams from 192.0.2.<sender>
// (a documentation network: nothing is ever sent there, the address is only recorded).
//
// An Enumerate reply that asks for a network address (network mode 1) is turned into one of a
// device reached by broadcast (mode 2) before it is filed: a search for such a device would start
// the address assignment, whose echo requests go out on the host's own network. That exchange has
// a target of its own with scripted echo and ARP services.
class FuzzUdpLink : public CUdpLink {
public:
    static constexpr int kDevicePort = 20822;

    explicit FuzzUdpLink(ReplySource& source) : source_(source) {}
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;

    static std::string SenderAddress(uint8_t sender);

private:
    ReplySource& source_;
};

}  // namespace quorvane::fuzz
