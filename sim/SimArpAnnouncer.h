#pragma once

#include <string>

namespace quorvane {

// Announces that this host now holds an IPv4 address (a gratuitous ARP request), as some
// devices do when they take a new address and others never do. It goes out only on the
// interface that holds the address; an interface without ARP (loopback) is left alone.
// Sending needs CAP_NET_RAW.
class SimArpAnnouncer {
public:
    // Sends the announcement for the dotted address; false, with the reason in why, when no
    // interface of this host holds it, that interface has no ARP, or it cannot be sent.
    static bool Announce(const std::string& address, std::string* why);
};

}  // namespace quorvane
