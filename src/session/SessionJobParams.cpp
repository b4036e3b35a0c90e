/*
 * Gathers a session's links, settings and tables, and the master's protocol fields, into the
 * parameters of one upgrade job.
 */
#include "session/SessionJobParams.h"

namespace quorvane {

UpgradeJobParams SessionJobParams(CUpgradeSession& session, Window& owner, bool skipVersionCheck,
                                  const DeviceEntry& master) {
    const WorksheetSettings& settings = session.Settings();
    UpgradeJobParams params;
    params.codedMessages = false;
    params.ownerWindow = &owner;
    params.skipVersionCheck = skipVersionCheck;
    // The links and tables go in as pointers into the session, so it must outlive the job's use of
    // them, and later changes to them show through.
    params.serialLink = &session.SerialLink();
    params.datagramLink = &session.UdpLink();
    params.udpPort = settings.udpPort;
    params.replyTimeoutMs = settings.retryInterval;
    params.retryCount = settings.retryCount;
    // Any non-zero setting selects serial.
    params.useSerial = settings.useSerial != 0;
    params.kind = master.kind;
    params.protoByte = master.protoByte;
    params.netFlags = master.netFlags;
    params.files = &session.Files();
    params.upgradeOrder = &session.ModuleAddresses();
    params.modules = &session.Modules();
    params.matches = &session.Matches();
    return params;
}

}  // namespace quorvane
