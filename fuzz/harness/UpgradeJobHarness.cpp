#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "files/FileRecord.h"
#include "harness/Harnesses.h"
#include "support/FuzzCheck.h"
#include "support/JobTables.h"
#include "support/WorkerRig.h"
#include "upgrade/CUpgradeJob.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane::fuzz {

namespace {

// The owner as the dialogs are: it may cancel the job while handling one of its events.
class CancellingWindow : public test::FakeWindow {
public:
    CancellingWindow(CUpgradeJob& job, int cancelAt) : job_(job), cancelAt_(cancelAt) {}

protected:
    void Record(test::EventKind kind, int value, std::string text) override {
        if (cancelAt_ != 0 && ++handled_ == cancelAt_) {
            job_.Cancel();
        }
        FakeWindow::Record(kind, value, std::move(text));
    }

private:
    CUpgradeJob& job_;
    int cancelAt_;
    std::atomic<int> handled_{0};
};

}  // namespace

// Settings: flags (bit 0 serial link, bit 1 coded messages, bit 2 broadcast-only device, bits
// 3-4 retry count, bit 5 no version check), the protocol byte (retry scheme, naming,
// completion), the number of modules (1 to 3), their address length (1 to 6), the block size
// byte (1 to 4), the number of code packets (0 to 3), the firmware version digit of the modules
// (the file has V12), the message at which the owner cancels (0: never), the box answers (two
// bytes; after them every question is answered No).
void RunUpgradeJob(const uint8_t* data, size_t size, ReplySource* replies) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t protoByte = input.Byte();
    const int moduleCount = 1 + input.Byte() % 3;
    const int L = 1 + input.Byte() % kMaxAddressLength;
    const uint8_t blockSizeByte = static_cast<uint8_t>(1 + input.Byte() % 4);
    const int packets = input.Byte() % 4;
    const char versionDigit = static_cast<char>('0' + input.Byte() % 10);
    const int cancelAt = input.Byte();
    const uint8_t boxes[2] = {input.Byte(), input.Byte()};

    auto rig = std::make_unique<WorkerRig>(input, replies);
    rig->SetAddressLength(L);
    auto tables = std::make_unique<JobTables>();
    tables->files.Add(PassedFile(blockSizeByte, packets));
    for (int k = 0; k < moduleCount; ++k) {
        ModuleInfo module;
        module.addressLength = L;
        module.mid[0] = 1;
        module.mid[L - 1] = static_cast<uint8_t>(k + 1);
        std::snprintf(module.model, sizeof module.model, "QV-100");
        std::snprintf(module.hwModule, sizeof module.hwModule, "IO8");
        std::snprintf(module.fwVersion, sizeof module.fwVersion, "V1%c", versionDigit);
        std::snprintf(module.fwRelease, sizeof module.fwRelease, "R000");
        module.address = FuzzUdpLink::SenderAddress(1);
        module.port = FuzzUdpLink::kDevicePort;
        tables->modules.Add(module);
        tables->matches.Add(MatchEntry{0, k, RowMatched});
    }
    // The master reports its modules in the other order.
    for (int k = moduleCount - 1; k >= 0; --k) {
        ModuleAddress address;
        std::copy(tables->modules[k].mid, tables->modules[k].mid + kMaxAddressLength, address.mid);
        tables->upgradeOrder.Add(address);
    }

    CUpgradeJob job;
    CancellingWindow window(job, cancelAt);
    for (const uint8_t bits : boxes) {
        for (int i = 0; i < 4; ++i) {
            static constexpr BoxResult kAnswers[] = {BoxResult::Yes, BoxResult::No, BoxResult::Yes,
                                                     BoxResult::No};
            window.QueueBoxAnswer(kAnswers[(bits >> (2 * i)) & 3]);
        }
    }
    // A user who keeps saying Yes to the retry questions keeps the job going; this one stops.
    for (int i = 0; i < 64; ++i) {
        window.QueueBoxAnswer(BoxResult::No);
    }

    UpgradeJobParams params = tables->Params(*rig, window, flags, protoByte);
    params.skipVersionCheck = (flags & 0x20) != 0;

    FUZZ_CHECK(job.Start(params));
    job.Join();
    FUZZ_CHECK(!job.IsRunning());

    TraceOwner(window);
    const auto messages = window.Events();
    FUZZ_CHECK(!messages.empty() && messages.back().kind == test::EventKind::UpgradeDone);
    FUZZ_CHECK(window.CountOf(test::EventKind::UpgradeDone) == 1);
    const int result = messages.back().value;
    FUZZ_CHECK(result == job.JobResult() && result >= 0 && result <= 2);
    if (job.IsCancelled()) {
        return;
    }
    // A run that was not cancelled leaves every entry idle, and its result says what the
    // entries show: 1 exactly when one failed, 0 only with one upgraded, 2 only with none.
    bool anyFailed = false;
    bool anySucceeded = false;
    for (int i = 0; i < tables->matches.count; ++i) {
        const uint32_t state = tables->matches[i].state;
        FUZZ_CHECK((state & RowBusy) == 0);
        anyFailed = anyFailed || state == RowFailed;
        anySucceeded = anySucceeded || state == RowSucceeded;
    }
    FUZZ_CHECK((result == CUpgradeJob::kResultFailures) == anyFailed);
    FUZZ_CHECK(result != CUpgradeJob::kResultUpgraded || anySucceeded);
    FUZZ_CHECK(result != CUpgradeJob::kResultNothing || !anySucceeded);
}

}  // namespace quorvane::fuzz
