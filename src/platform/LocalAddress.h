#pragma once

#include <string>

struct ifaddrs;

namespace quorvane {

// The PC's own IPv4 address in dotted form, for the datagram link and for address assignment:
// QUORVANE_LOCAL_ADDRESS when it holds a dotted IPv4 host address (anything else there is
// ignored), else the first IPv4 address of an interface that is up and not loopback, else
// "127.0.0.1".
std::string LocalIPv4Address();

// The choice LocalIPv4Address makes, from the variable's value (nullptr when unset) and an
// interface list in getifaddrs order (nullptr when there is none).
std::string ChooseLocalIPv4Address(const char* configured, const ifaddrs* interfaces);

// True when text is a dotted IPv4 address that can name one host: four decimal parts, and
// neither 0.0.0.0 nor 255.255.255.255.
bool IsDottedHostAddress(const char* text);

}  // namespace quorvane
