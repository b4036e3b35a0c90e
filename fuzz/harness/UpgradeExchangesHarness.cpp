#include <algorithm>
#include <memory>

#include "files/FileRecord.h"
#include "files/UpgradeFile.h"
#include "harness/Harnesses.h"
#include "protocol/FrameType.h"
#include "support/FuzzCheck.h"
#include "support/JobTables.h"
#include "support/TestWorker.h"
#include "support/WorkerRig.h"
#include "upgrade/CUpgradeExchanges.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane::fuzz {

namespace {

// Every Upgrade Code request of a transfer carries the module's address and one block of the
// file, exactly; a transfer reported as done has sent every block, in order.
void CheckCodeRequests(const std::vector<Frame>& sent, size_t from, const FileRecord& file,
                       const ModuleInfo& module, bool done) {
    const int L = std::clamp(module.addressLength, 1, kMaxAddressLength);
    const int B = BlockSizeOf(file);
    const int N = CodePacketCountOf(file);
    int next = 0;
    for (size_t i = from; i < sent.size(); ++i) {
        const Frame& frame = sent[i];
        if (frame[2] != REQ_UPGRADE_CODE) {
            continue;
        }
        FUZZ_CHECK(frame.size() == static_cast<size_t>(B + L + 6));
        FUZZ_CHECK(std::equal(module.mid, module.mid + L, frame.begin() + 3));
        const int packet = (frame[3 + L] << 8) | frame[4 + L];
        FUZZ_CHECK(packet < N && (packet == next || packet == next - 1));
        next = packet + 1;
        const uint8_t* block = file.contents.data() + kUfdHeaderSize + packet * B;
        FUZZ_CHECK(std::equal(block, block + B, frame.begin() + 5 + L));
    }
    FUZZ_CHECK(!done || next == N);
}

// Every Upgrade Header request carries the module's address and the file's 64-byte header.
void CheckHeaderRequests(const std::vector<Frame>& sent, const FileRecord& file,
                         const ModuleInfo& module) {
    const int L = std::clamp(module.addressLength, 1, kMaxAddressLength);
    for (const Frame& frame : sent) {
        if (frame[2] != REQ_UPGRADE_HEADER) {
            continue;
        }
        FUZZ_CHECK(frame.size() == static_cast<size_t>(L + kUfdHeaderSize + 4));
        FUZZ_CHECK(std::equal(module.mid, module.mid + L, frame.begin() + 3));
        FUZZ_CHECK(std::equal(file.contents.begin(), file.contents.begin() + kUfdHeaderSize,
                              frame.begin() + 3 + L));
    }
}

}  // namespace

// Settings: flags (bit 0 serial link, bit 1 coded messages, bit 2 broadcast-only device, bits
// 3-4 retry count), the protocol byte, the module's address length (0 to 7: outside 1 to 6 as
// a damaged table might hold it) and six address bytes, the block size byte (0 to 8), the
// number of code packets (0 to 4), the check point at which the job is cancelled (0: never),
// the match count and done count of the completion step, the box answers.
void RunUpgradeExchanges(const uint8_t* data, size_t size, ReplySource* replies) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t protoByte = input.Byte();
    const int addressLength = input.Byte() & 7;
    std::vector<uint8_t> mid = input.Take(6);
    mid.resize(6);
    const uint8_t blockSizeByte = static_cast<uint8_t>(input.Byte() % 9);
    const int packets = input.Byte() % 5;
    const int cancelAt = input.Byte();
    const int matchCount = input.Byte() % 4;
    const int doneCount = input.Byte() % 4;
    const uint8_t boxes = input.Byte();

    auto rig = std::make_unique<WorkerRig>(input, replies);
    rig->QueueBoxAnswers(boxes);
    rig->SetAddressLength(addressLength);
    auto tables = std::make_unique<JobTables>();
    tables->files.Add(PassedFile(blockSizeByte, packets));
    ModuleInfo module;
    module.addressLength = addressLength;
    std::copy(mid.begin(), mid.end(), module.mid);
    module.address = FuzzUdpLink::SenderAddress(1);
    module.port = FuzzUdpLink::kDevicePort;
    tables->modules.Add(module);
    for (int i = 0; i < matchCount; ++i) {
        tables->matches.Add(MatchEntry{0, 0, RowMatched});
    }

    test::TestWorker worker(&rig->window);
    worker.SetCodedMessages((flags & 0x02) != 0);
    const UpgradeJobParams params = tables->Params(*rig, rig->window, flags, protoByte);

    int checkPoints = 0;
    CUpgradeExchanges exchanges(worker, params,
                                [&] { return cancelAt != 0 && ++checkPoints >= cancelAt; });
    CReplyMailbox* link = rig->Link(params.useSerial);
    // Every exchange runs whatever the one before it gave, so that each one's checks meet every
    // input; the job itself stops at the first failure.
    exchanges.ConnectionRequest(0);
    exchanges.UpgradeHeader(0, 0);
    const size_t codeFrom = rig->log.Sent().size();
    const bool transferred = exchanges.UpgradeCode(0, 0);
    CheckCodeRequests(rig->log.Sent(), codeFrom, tables->files[0], tables->modules[0], transferred);
    if (transferred) {
        // A finished transfer leaves the link expecting no late code reply of its own.
        FUZZ_CHECK(link->ExpectedPacketNumber() == 0);
    }
    exchanges.ConnectionConfirmation(0);
    exchanges.Disconnect(0);
    exchanges.AllUpgradesDone(0);
    exchanges.CompletionStep(0, doneCount);
    // No module or file at these indexes: refused without a request.
    FUZZ_CHECK(!exchanges.ConnectionRequest(1) && !exchanges.UpgradeCode(0, 1));
    TraceOwner(rig->window);
    CheckHeaderRequests(rig->log.Sent(), tables->files[0], tables->modules[0]);
}

}  // namespace quorvane::fuzz
