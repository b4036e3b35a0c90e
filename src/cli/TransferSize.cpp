#include "cli/TransferSize.h"

#include "files/UpgradeFile.h"

namespace quorvane {

void ShowTransferSize(Console& console, CUpgradeSession& session, int module) {
    const MatchTable& matches = session.Matches();
    const FileTable& files = session.Files();
    for (int i = 0; i < matches.count; ++i) {
        if (matches[i].moduleIndex == module && files.Valid(matches[i].fileIndex)) {
            const FileRecord& file = files[matches[i].fileIndex];
            const int64_t block = BlockSizeOf(file);
            console.ProgressBytes(block, block * CodePacketCountOf(file));
            return;
        }
    }
}

}  // namespace quorvane
