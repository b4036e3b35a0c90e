#pragma once

#include <string>
#include <vector>

#include "platform/ArpService.h"

namespace quorvane {

// The kernel's ARP table: read from its text form in /proc, entries deleted with SIOCDARP
// (which needs CAP_NET_ADMIN).
class ArpTable : public ArpService {
public:
    // path: where the table's text is read; tests give a file of their own.
    explicit ArpTable(std::string path = "/proc/net/arp");

    bool Read(std::vector<ArpEntry>* entries) override;
    bool DeleteEntry(uint32_t addressNetOrder, const std::string& device) override;
    int LastError() const override { return lastError_; }

    // The entries of the table's text (a heading line, then one entry per line: address,
    // hardware type, flags, hardware address, mask, device), sorted by address; lines that do
    // not read as an entry are left out.
    static std::vector<ArpEntry> Parse(const std::string& text);

private:
    std::string path_;
    int lastError_ = 0;
};

}  // namespace quorvane
