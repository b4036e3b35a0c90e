#pragma once

#include <string>

#include "discovery/DiscoveryTables.h"
#include "protocol/CReplyMailbox.h"

namespace quorvane {

class Window;

// Everything a device search needs, as the owning session hands it over. The tables stay the
// session's: the search empties and fills them, so nobody else may touch them until it ends.
struct SearchParams {
    bool codedMessages = false;
    Window* owner = nullptr;
    // Either may be null when that link is not used.
    CReplyMailbox* serial = nullptr;
    CReplyMailbox* udp = nullptr;
    int udpPort = 20822;
    int timeoutMs = 100;  // serves both links
    int retries = 3;
    bool useSerial = false;
    // The datagram link's address for a device that needs one; empty: the first free one.
    std::string requestedAddress;
    DeviceTable* devices = nullptr;
    ModuleAddressTable* modules = nullptr;
    ModuleTable* moduleInfo = nullptr;
};

}  // namespace quorvane
