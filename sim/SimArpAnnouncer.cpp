#include "sim/SimArpAnnouncer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvane {

namespace {

constexpr int kHardwareLength = 6;
constexpr int kArpBytes = 28;

// The name of the interface that holds the address; empty when none does.
std::string InterfaceHolding(in_addr address, bool* noArp) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::string name;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (own->sin_addr.s_addr == address.s_addr) {
            name = entry->ifa_name;
            *noArp = (entry->ifa_flags & (IFF_NOARP | IFF_LOOPBACK)) != 0;
            break;
        }
    }
    freeifaddrs(interfaces);
    return name;
}

}  // namespace

bool SimArpAnnouncer::Announce(const std::string& address, std::string* why) {
    in_addr own{};
    if (inet_pton(AF_INET, address.c_str(), &own) != 1) {
        *why = address + " is not an IPv4 address";
        return false;
    }
    bool noArp = false;
    const std::string name = InterfaceHolding(own, &noArp);
    if (name.empty()) {
        *why = "no interface holds " + address;
        return false;
    }
    if (noArp) {
        *why = name + " has no ARP";
        return false;
    }
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0) {
        *why = std::string("no packet socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool known =
        ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    const unsigned index = if_nametoindex(name.c_str());
    if (!known || index == 0) {
        *why = name + " has no Ethernet address";
        close(fd);
        return false;
    }

    // A request for the address itself, from it: every neighbour that has an entry for the
    // address learns the new hardware address, and nobody answers.
    uint8_t arp[kArpBytes] = {0x00, 0x01, 0x08, 0x00, kHardwareLength, 4, 0x00, 0x01};
    std::memcpy(arp + 8, request.ifr_hwaddr.sa_data, kHardwareLength);
    std::memcpy(arp + 14, &own.s_addr, 4);
    std::memcpy(arp + 24, &own.s_addr, 4);

    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = static_cast<int>(index);
    to.sll_halen = kHardwareLength;
    std::memset(to.sll_addr, 0xFF, kHardwareLength);
    const ssize_t sent =
        sendto(fd, arp, sizeof arp, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const int error = errno;
    close(fd);
    if (sent != static_cast<ssize_t>(sizeof arp)) {
        *why = std::string("cannot send on ") + name + ": " + std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace quorvane
