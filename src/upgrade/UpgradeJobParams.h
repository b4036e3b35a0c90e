#pragma once

#include <cstdint>

#include "discovery/DiscoveryTables.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "protocol/CReplyMailbox.h"

namespace quorvane {

class Window;

// Everything an upgrade run needs, as the owning session hands it over. The tables stay the
// session's: the job reads them in place and writes only the state of the match entries, so the
// session must not change them until the run has ended.
struct UpgradeJobParams {
    bool codedMessages = false;
    Window* ownerWindow = nullptr;
    bool skipVersionCheck = false;
    CReplyMailbox* serialLink = nullptr;
    CReplyMailbox* datagramLink = nullptr;
    int udpPort = 20822;
    int replyTimeoutMs = 100;
    int retryCount = 3;
    bool useSerial = false;
    uint8_t kind = 0;       // the selected device's kind
    uint8_t protoByte = 0;  // bits 6-7 retry scheme, bit 5 long naming, bits 3-4 completion
    uint8_t netFlags = 0;   // (netFlags & 3) == 2: every request is broadcast
    const FileTable* files = nullptr;
    const ModuleAddressTable* upgradeOrder = nullptr;
    const ModuleTable* modules = nullptr;
    MatchTable* matches = nullptr;
};

}  // namespace quorvane
