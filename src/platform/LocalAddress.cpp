#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>

namespace quorvane {

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";

}  // namespace

bool IsDottedHostAddress(const char* text) {
    in_addr address{};
    if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
        return false;
    }
    // Neither can be bound as one host's own address: the first is every interface, the second
    // the broadcast address.
    const uint32_t host = ntohl(address.s_addr);
    return host != INADDR_ANY && host != INADDR_BROADCAST;
}

std::string ChooseLocalIPv4Address(const char* configured, const ifaddrs* interfaces) {
    if (IsDottedHostAddress(configured)) {
        return configured;
    }
    // The host name would usually resolve to a loopback address here, which would give address
    // assignment a /24 network without devices; the first real interface is the one the PC
    // reaches its devices on.
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            return text;
        }
    }
    return kLoopbackAddress;
}

std::string LocalIPv4Address() {
    const char* configured = std::getenv("QUORVANE_LOCAL_ADDRESS");
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        interfaces = nullptr;
    }
    std::string address = ChooseLocalIPv4Address(configured, interfaces);
    if (interfaces != nullptr) {
        freeifaddrs(interfaces);
    }
    return address;
}

}  // namespace quorvane
