/*
 * Sets up an upgrade run from two fuzzed bytes and builds a file for it to work on. Params stores
 * the addresses of this object's tables, the rig's links and the owner, so these must stay alive
 * and in place as long as the result is used.
 */
#include "support/JobTables.h"

#include <vector>

#include "support/UfdBuilder.h"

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
    // Gives 0 to 3: flags of 0x18 mean 3 retries.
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

FileRecord PassedFile(uint8_t blockSizeByte, int packets) {
    // A blockSizeByte of 4 and 3 packets make 3 * 4 * 16 = 192 bytes of code.
    const std::vector<uint8_t> bytes =
        test::UfdBuilder()
            .BlockSizeByte(blockSizeByte)
            .CodeSize(static_cast<size_t>(packets) * blockSizeByte * 16)
            .Bytes();
    FileRecord file;
    file.name = "fuzz.ufd";
    file.path = "/nonexistent/fuzz.ufd";
    file.contents = bytes;
    file.size = static_cast<int32_t>(bytes.size());
    file.state = FilePassed;
    file.SetHeaderFields(bytes.data());
    return file;
}

}  // namespace quorvane::fuzz
