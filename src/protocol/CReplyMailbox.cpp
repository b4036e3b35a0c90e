#include "protocol/CReplyMailbox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/Checksum.h"

namespace quorvane {

int CReplyMailbox::EnumerateCount() {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    return area->count;
}

// The pointer leads into the area's own table and outlives the lock taken here. After
// ClearEnumerate the next record added is written over entry 0, so finish with the bytes before a
// new search starts.
const uint8_t* CReplyMailbox::EnumerateRecord(int i) {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    if (i < 0 || i >= area->count) {
        return nullptr;
    }
    return area->records[static_cast<size_t>(i)].data();
}

std::string CReplyMailbox::SenderAddress(int i) {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> guard(area->lock);
    // Entry 0 also holds the sender of the latest 0x10 reply, whatever the record count.
    if (i < 0 || i >= kMaxEnumerateRecords || (i > 0 && i >= area->count)) {
        return {};
    }
    return area->senderAddress[static_cast<size_t>(i)];
}

int CReplyMailbox::SenderPort(int i) {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    // Same bounds as in SenderAddress: index 0 passes even with a count of 0, while index 3 needs
    // at least 4 records.
    if (i < 0 || i >= kMaxEnumerateRecords || (i > 0 && i >= area->count)) {
        return 0;
    }
    return area->senderPort[static_cast<size_t>(i)];
}

void CReplyMailbox::ClearEnumerate() {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    // Entry 0 of the senders also belongs to the latest device-information reply; only the
    // table's count starts over.
    area->count = 0;
}

void CReplyMailbox::ResetEvent(ReplyEvent event) {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    // Several slots can share one event, so all of them lose their fresh mark together with it.
    // Otherwise an old reply in one of them would satisfy the next WaitReply at once.
    for (int i = 0; i < kReplySlotCount; ++i) {
        if (EventOf(static_cast<ReplySlot>(i)) == event) {
            area->slots[static_cast<size_t>(i)].fresh = false;
        }
    }
    area->EventFor(event).Reset();
}

uint32_t CReplyMailbox::WaitReply(ReplySlot slot, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so wake-ups by other reply types use up the waiting time instead
    // of extending it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ReplyArea* area = Area();
    if (area == nullptr) {
        // Nothing can arrive; keep the requester's pacing as if the device stayed silent.
        std::this_thread::sleep_until(deadline);
        return WAIT_TIMEOUT;
    }
    Event& event = area->EventFor(EventOf(slot));
    ReplySlotData& data = area->Slot(slot);
    for (;;) {
        Clock::time_point now = Clock::now();
        uint32_t remaining = 0;
        if (now < deadline) {
            // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and
            // end the wait early.
            remaining = static_cast<uint32_t>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        uint32_t result = event.Wait(remaining);
        std::lock_guard<std::mutex> guard(area->lock);
        // The mark decides, not the event, and it is tested before the timeout result. A reply
        // filed just as the wait runs out therefore still counts.
        if (data.fresh) {
            return WAIT_OBJECT_0;
        }
        if (result == WAIT_TIMEOUT) {
            return WAIT_TIMEOUT;
        }
        // Woken by another reply type on the same event. Resetting under the lock cannot lose
        // our own reply: its filer marks the slot fresh under this lock before it signals.
        event.Reset();
    }
}

bool CReplyMailbox::IsFiled(ReplySlot slot) {
    ReplyArea* area = Area();
    if (area == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    return area->Slot(slot).fresh;
}

int CReplyMailbox::CopySlot(ReplySlot slot, uint8_t* out, int n) {
    ReplyArea* area = Area();
    if (area == nullptr || out == nullptr || n <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    const ReplySlotData& data = area->Slot(slot);
    if (!data.fresh) {
        return 0;
    }
    // The smallest limit wins: room for 1024 bytes and a stored reply of 40 gives 40. The fresh
    // mark stays set, so the same reply can be copied again until the next ResetEvent.
    int count = std::min({n, data.length, SlotCapacity(slot)});
    if (count <= 0) {
        return 0;
    }
    std::memcpy(out, data.bytes.data(), static_cast<size_t>(count));
    return count;
}

int CReplyMailbox::CopyStatus(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Status, out, n);
}
int CReplyMailbox::CopySetIpStatus(uint8_t* out, int n) {
    return CopySlot(ReplySlot::SetIpStatus, out, n);
}
int CReplyMailbox::CopyModuleIds(uint8_t* out, int n) {
    return CopySlot(ReplySlot::ModuleIds, out, n);
}
int CReplyMailbox::CopyDeviceInfo(uint8_t* out, int n) {
    return CopySlot(ReplySlot::DeviceInfo, out, n);
}
int CReplyMailbox::CopyConnect(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Connect, out, n);
}
int CReplyMailbox::CopyConfirm(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Confirm, out, n);
}
int CReplyMailbox::CopyHeader(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Header, out, n);
}
int CReplyMailbox::CopyCode(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Code, out, n);
}
int CReplyMailbox::CopyDisconnect(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Disconnect, out, n);
}
int CReplyMailbox::CopyAllDone(uint8_t* out, int n) {
    return CopySlot(ReplySlot::AllDone, out, n);
}
int CReplyMailbox::CopyWarning(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Warning, out, n);
}
int CReplyMailbox::CopyNotify(uint8_t* out, int n) {
    return CopySlot(ReplySlot::Notify, out, n);
}
int CReplyMailbox::CopyDelayNotify(uint8_t* out, int n) {
    return CopySlot(ReplySlot::DelayNotify, out, n);
}

bool CReplyMailbox::FileReply(const uint8_t* frame, int length, const ReplySender* sender) {
    ReplyArea* area = Area();
    if (area == nullptr || frame == nullptr || length < 3) {
        return false;
    }
    const uint8_t type = frame[2];
    if (type == RPL_ENUMERATE) {
        // Bytes beyond the fixed record length are ignored. This path signals no event; a new
        // record shows only in the count.
        return length >= kEnumerateReplyLength && AddEnumerateRecord(frame, sender);
    }
    ReplySlot slot;
    // An oversized frame is refused whole rather than cut, leaving the slot's earlier content as
    // it was.
    if (!SlotOfType(type, &slot) || length > SlotCapacity(slot)) {
        return false;
    }
    if (type == RPL_UPGRADE_CODE) {
        // Only the packet the job is waiting for may end its wait; a late answer to an earlier
        // packet must not pass for it.
        const int L = AddressLength();
        // The packet number ends at index L + 4, so at least L + 5 bytes must be present before it
        // is read.
        if (length < L + 5) {
            return false;
        }
        // High byte first: with L = 6, bytes 9 and 10 holding 0x01 and 0x02 give 258.
        int number = (frame[L + 3] << 8) | frame[L + 4];
        if (number != ExpectedPacketNumber()) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(area->lock);
        ReplySlotData& data = area->Slot(slot);
        std::memcpy(data.bytes.data(), frame, static_cast<size_t>(length));
        data.length = length;
        data.fresh = true;
        if (type == RPL_DEVICE_INFO && sender != nullptr) {
            area->senderAddress[0] = sender->address;
            area->senderPort[0] = sender->port;
        }
    }
    // The signal must follow the fresh mark. A waiter woken before it would find nothing, reset
    // the event and go on waiting.
    area->EventFor(EventOf(slot)).Set();
    return true;
}

bool CReplyMailbox::AddEnumerateRecord(const uint8_t* record, const ReplySender* sender) {
    ReplyArea* area = Area();
    if (area == nullptr || record == nullptr) {
        return false;
    }
    if (Checksum(record, kEnumerateReplyLength - 1) != record[kEnumerateReplyLength - 1]) {
        return false;
    }
    std::lock_guard<std::mutex> guard(area->lock);
    for (int i = 0; i < area->count; ++i) {
        const size_t at = static_cast<size_t>(i);
        // Racks out of the box share a default or empty name, so on the datagram link two
        // identical records from two addresses are two devices; the repeats that the three
        // Enumerate requests draw from one device still count once.
        if (std::memcmp(area->records[at].data(), record, kEnumerateReplyLength) == 0 &&
            (sender == nullptr || area->senderAddress[at] == sender->address)) {
            return false;
        }
    }
    if (area->count >= kMaxEnumerateRecords) {
        return false;
    }
    const size_t index = static_cast<size_t>(area->count);
    std::memcpy(area->records[index].data(), record, kEnumerateReplyLength);
    // A serial record has no sender; none is left from an earlier datagram search either.
    area->senderAddress[index] = sender != nullptr ? sender->address : std::string();
    area->senderPort[index] = sender != nullptr ? sender->port : 0;
    ++area->count;
    return true;
}

}  // namespace quorvane
