#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// One entry of the host's ARP table.
struct ArpEntry {
    uint32_t address = 0;  // IPv4 address, network byte order
    std::string hardwareAddress;
    unsigned flags = 0;
    std::string device;  // interface the entry belongs to
};

// The host's ARP table, as address assignment needs it: read it, forget entries. The host
// implementation is ArpTable; tests script their own.
class ArpService {
public:
    virtual ~ArpService() = default;

    // The table sorted by address. True with the entries, where none at all is the "no data"
    // case; false when it cannot be read, with the system's error in LastError().
    virtual bool Read(std::vector<ArpEntry>* entries) = 0;
    // Forgets the entry of address (network byte order) on device; false when the host refused,
    // which callers may ignore (deleting needs rights the user may lack).
    virtual bool DeleteEntry(uint32_t addressNetOrder, const std::string& device) = 0;
    // The errno of the last failed Read.
    virtual int LastError() const = 0;

    // Forgets every entry of a table read before; refusals are ignored.
    void DeleteAll(const std::vector<ArpEntry>& entries) {
        for (const ArpEntry& entry : entries) {
            DeleteEntry(entry.address, entry.device);
        }
    }
};

}  // namespace quorvane
