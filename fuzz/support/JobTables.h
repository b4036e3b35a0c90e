#pragma once

#include <cstdint>

#include "discovery/DiscoveryTables.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "support/WorkerRig.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane::fuzz {

// The tables an upgrade run works over, as the upgrade harnesses fill them.
struct JobTables {
    FileTable files;
    ModuleAddressTable upgradeOrder;
    ModuleTable modules;
    MatchTable matches;

    // A run over these tables and rig's links, reporting to owner, with no waiting and the
    // settings of the harnesses' flags byte: bit 0 the serial link, bit 1 coded messages, bit 2
    // a broadcast-only device, bits 3 and 4 the retry count.
    UpgradeJobParams Params(WorkerRig& rig, Window& owner, uint8_t flags, uint8_t protoByte);
};

// A file of packets code packets of blockSizeByte x 16 bytes, as Load & Test leaves it: whole in
// memory, FilePassed.
FileRecord PassedFile(uint8_t blockSizeByte, int packets);

}  // namespace quorvane::fuzz
