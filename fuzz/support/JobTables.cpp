#include "support/JobTables.h"

namespace quorvane::fuzz {

UpgradeJobParams JobTables::Params(WorkerRig& rig, Window& owner, uint8_t flags,
                                   uint8_t protoByte) {
    UpgradeJobParams params;
    params.codedMessages = (flags & 0x02) != 0;
    params.ownerWindow = &owner;
    params.serialLink = &rig.serial;
    params.datagramLink = &rig.udp;
    params.udpPort = FuzzUdpLink::kDevicePort;
    params.replyTimeoutMs = 0;
    params.retryCount = (flags >> 3) & 3;
    params.useSerial = (flags & 0x01) != 0;
    params.kind = 2;
    params.protoByte = protoByte;
    params.netFlags = (flags & 0x04) != 0 ? 2 : 0;
    params.files = &files;
    params.upgradeOrder = &upgradeOrder;
    params.modules = &modules;
    params.matches = &matches;
    return params;
}

}  // namespace quorvane::fuzz
