#include <memory>

#include "harness/Harnesses.h"
#include "support/FuzzCheck.h"
#include "support/TestWorker.h"
#include "support/WorkerRig.h"

namespace quorvane::fuzz {

// Settings: the status byte, flags (bit 0 serial link, bit 1 coded messages, bit 2 broadcast,
// bits 3-4 retry count), the address length as given (any byte), six address bytes, the box
// answers.
void RunDeviceStatus(const uint8_t* data, size_t size, ReplySource* replies) {
    FuzzInput input(data, size);
    const uint8_t status = input.Byte();
    const uint8_t flags = input.Byte();
    const bool useSerial = (flags & 0x01) != 0;
    const bool coded = (flags & 0x02) != 0;
    const bool broadcast = (flags & 0x04) != 0;
    const int retries = (flags >> 3) & 3;
    const int addressLength = input.Byte();
    const std::vector<uint8_t> address = [&] {
        std::vector<uint8_t> bytes = input.Take(6);
        bytes.resize(6);
        return bytes;
    }();
    const uint8_t boxes = input.Byte();

    auto rig = std::make_unique<WorkerRig>(input, replies);
    rig->QueueBoxAnswers(boxes);
    rig->SetAddressLength(addressLength);
    test::TestWorker worker(&rig->window);
    worker.SetCodedMessages(coded);
    const int result = worker.HandleDeviceStatus(
        &rig->window, status, retries, 0, addressLength, address.data(), useSerial, broadcast,
        FuzzUdpLink::SenderAddress(1), FuzzUdpLink::kDevicePort, &rig->udp, &rig->serial);
    TraceOwner(rig->window);
    FUZZ_CHECK(result >= STATUS_GO_ON && result <= STATUS_TRY_AGAIN);
    // A caller that gives up reports the reason left behind.
    FUZZ_CHECK(result != STATUS_GIVE_UP || worker.LastMessageId() != 0);
    FUZZ_CHECK(status != 0 || result == STATUS_GO_ON);
    if (status == 0x10 && result == STATUS_GO_ON) {
        // A warning lets the request pass only when the user accepted it.
        const auto shown = rig->window.Boxes();
        FUZZ_CHECK(!shown.empty() && shown.back().answer != BoxResult::No &&
                   shown.back().answer != BoxResult::Cancel);
    }
}

}  // namespace quorvane::fuzz
