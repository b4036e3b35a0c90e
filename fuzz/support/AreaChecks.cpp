#include "support/AreaChecks.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "support/FuzzCheck.h"

namespace quorvane::fuzz {

void CheckArea(CReplyMailbox& link, ReplyArea& area) {
    for (int i = 0; i < kReplySlotCount; ++i) {
        const ReplySlot slot = static_cast<ReplySlot>(i);
        int length = 0;
        bool fresh = false;
        uint8_t type = 0;
        bool magic = false;
        {
            std::lock_guard<std::mutex> guard(area.lock);
            const ReplySlotData& data = area.Slot(slot);
            length = data.length;
            fresh = data.fresh;
            type = data.bytes[2];
            magic = data.bytes[0] == kMagic0 && data.bytes[1] == kMagic1;
        }
        FUZZ_CHECK(length >= 0 && length <= SlotCapacity(slot));
        if (!fresh) {
            continue;
        }
        ReplySlot ofType;
        FUZZ_CHECK(length >= 3 && magic && SlotOfType(type, &ofType) && ofType == slot);
        // Exactly the slot's capacity, so that a copy past it is an overflow ASan reports.
        std::vector<uint8_t> out(static_cast<size_t>(SlotCapacity(slot)));
        const int copied = link.CopySlot(slot, out.data(), static_cast<int>(out.size()));
        FUZZ_CHECK(copied == length);
    }

    std::lock_guard<std::mutex> guard(area.lock);
    FUZZ_CHECK(area.count >= 0 && area.count <= kMaxEnumerateRecords);
    for (int i = 0; i < area.count; ++i) {
        const auto& record = area.records[static_cast<size_t>(i)];
        FUZZ_CHECK(Checksum(record.data(), kEnumerateReplyLength - 1) ==
                   record[kEnumerateReplyLength - 1]);
        // The same record twice only from two senders: two racks of one name on the network
        // (a serial record's sender is empty, so there every record is once). The first
        // record's sender is also where a Device Information reply's sender is kept, so it
        // may have changed since its record was collected.
        for (int j = 0; j < i; ++j) {
            FUZZ_CHECK(std::memcmp(record.data(), area.records[static_cast<size_t>(j)].data(),
                                   kEnumerateReplyLength) != 0 ||
                       j == 0 ||
                       area.senderAddress[static_cast<size_t>(i)] !=
                           area.senderAddress[static_cast<size_t>(j)]);
        }
    }
}

void CheckSameArea(ReplyArea& a, ReplyArea& b) {
    // Takes both locks without risk of deadlock, whichever order callers name the areas in; a and
    // b must be two different areas.
    std::scoped_lock guard(a.lock, b.lock);
    FUZZ_CHECK(a.count == b.count);
    for (int i = 0; i < a.count; ++i) {
        FUZZ_CHECK(a.records[static_cast<size_t>(i)] == b.records[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < kReplySlotCount; ++i) {
        const ReplySlotData& x = a.slots[static_cast<size_t>(i)];
        const ReplySlotData& y = b.slots[static_cast<size_t>(i)];
        FUZZ_CHECK(x.fresh == y.fresh && x.length == y.length);
        // Bytes behind length may differ; the check above made both lengths equal.
        FUZZ_CHECK(std::memcmp(x.bytes.data(), y.bytes.data(), static_cast<size_t>(x.length)) == 0);
    }
}

}  // namespace quorvane::fuzz
