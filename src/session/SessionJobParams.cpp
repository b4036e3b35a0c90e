#include "session/SessionJobParams.h"

namespace quorvane {

UpgradeJobParams SessionJobParams(CUpgradeSession& session, Window& owner, int masterIndex,
                                  bool codedMessages, bool skipVersionCheck) {
    const WorksheetSettings& settings = session.Settings();
    const DeviceEntry& master = session.Devices()[masterIndex];
    UpgradeJobParams params;
    params.codedMessages = codedMessages;
    params.ownerWindow = &owner;
    params.skipVersionCheck = skipVersionCheck;
    params.serialLink = &session.serialLink_;
    params.datagramLink = &session.udpLink_;
    params.udpPort = settings.udpPort;
    params.replyTimeoutMs = settings.retryInterval;
    params.retryCount = settings.retryCount;
    params.useSerial = settings.useSerial != 0;
    params.kind = master.kind;
    params.protoByte = master.protoByte;
    params.netFlags = master.netFlags;
    params.files = &session.files_;
    params.upgradeOrder = &session.moduleAddresses_;
    params.modules = &session.modules_;
    params.matches = &session.matches_;
    return params;
}

}  // namespace quorvane
