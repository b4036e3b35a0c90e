/*
 * Reads the kernel's ARP table as text and asks the kernel to drop single entries. Read gathers
 * the whole file before handing it to Parse, which passes each line after the heading to ParseLine
 * and sorts what was accepted. DeleteEntry works apart from that path, through an ioctl on a
 * short-lived socket. The two share no state: only Read records an errno in lastError_, and a
 * later success does not clear it.
 */
#include "platform/ArpTable.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace quorvane {

namespace {

// The table of a host with a few thousand neighbours fits easily; more is not read.
constexpr size_t kMaxTableBytes = 1024 * 1024;

// Fills entry only after every check has passed, so a rejected line leaves it unchanged.
bool ParseLine(const std::string& line, ArpEntry* entry) {
    std::istringstream fields(line);
    std::string address, hardwareType, flags, hardwareAddress, mask, device;
    if (!(fields >> address >> hardwareType >> flags >> hardwareAddress >> mask >> device)) {
        return false;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return false;
    }
    char* end = nullptr;
    const unsigned long flagBits = std::strtoul(flags.c_str(), &end, 16);
    // The whole field must be hexadecimal: "0x2" gives 2, while "0x2g" stops at the g and is
    // rejected.
    if (end == flags.c_str() || *end != '\0') {
        return false;
    }
    entry->address = parsed.s_addr;
    entry->hardwareAddress = hardwareAddress;
    entry->flags = static_cast<unsigned>(flagBits);
    entry->device = device;
    return true;
}

}  // namespace

ArpTable::ArpTable(std::string path) : path_(std::move(path)) {}

std::vector<ArpEntry> ArpTable::Parse(const std::string& text) {
    std::vector<ArpEntry> entries;
    std::istringstream lines(text);
    std::string line;
    bool heading = true;
    while (std::getline(lines, line)) {
        if (heading) {
            heading = false;
            continue;
        }
        ArpEntry entry;
        if (ParseLine(line, &entry)) {
            entries.push_back(std::move(entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const ArpEntry& a, const ArpEntry& b) {
        return ntohl(a.address) < ntohl(b.address);
    });
    return entries;
}

bool ArpTable::Read(std::vector<ArpEntry>* entries) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxTableBytes) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Saved before close, which may overwrite errno.
            lastError_ = errno;
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (text.size() >= kMaxTableBytes) {
        // A line cut short could read as an entry with a wrong device name.
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    *entries = Parse(text);
    return true;
}

bool ArpTable::DeleteEntry(uint32_t addressNetOrder, const std::string& device) {
    arpreq request{};
    auto* protocolAddress = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
    protocolAddress->sin_family = AF_INET;
    protocolAddress->sin_addr.s_addr = addressNetOrder;
    // The name needs room for its terminating zero, which the copy below includes; a longer one is
    // refused, not truncated.
    if (device.size() >= sizeof request.arp_dev) {
        return false;
    }
    std::memcpy(request.arp_dev, device.c_str(), device.size() + 1);
    // Nothing is sent on this socket; it only gives the ioctl a descriptor.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool deleted = ioctl(fd, SIOCDARP, &request) == 0;
    close(fd);
    return deleted;
}

}  // namespace quorvane
