#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Event.h"
#include "protocol/FrameType.h"

namespace quorvane {

// The reply slots: one per reply type that a worker waits for.
enum class ReplySlot {
    Status,       // 0x00
    SetIpStatus,  // 0x01
    ModuleIds,    // 0x02
    DeviceInfo,   // 0x10
    Connect,      // 0x20
    Confirm,      // 0x21
    Header,       // 0x22
    Code,         // 0x23
    Disconnect,   // 0x24
    AllDone,      // 0x25
    Warning,      // 0x30
    Notify,       // 0x31
    DelayNotify,  // 0x32
    Count
};

// The seven reply events; several slots share evReply and evNotify.
enum class ReplyEvent { Reply, Connect, Disconnect, Confirm, Header, Code, Notify, Count };

inline constexpr int kReplySlotCount = static_cast<int>(ReplySlot::Count);
inline constexpr int kReplyEventCount = static_cast<int>(ReplyEvent::Count);
inline constexpr int kMaxEnumerateRecords = 100;

// Capacity in bytes of a slot; every copy into or out of it is bounded by this.
int SlotCapacity(ReplySlot slot);
// The event that a reply filed in the slot signals.
ReplyEvent EventOf(ReplySlot slot);
// The slot of a reply type, or false when the type has no slot (Enumerate, requests, unknown).
bool SlotOfType(uint8_t replyType, ReplySlot* slot);

// One slot: the latest reply of its type, its length, and whether it was filed since the last
// reset of its event. A worker reads a slot only when it is fresh, so a reply that arrived
// before the request (or a reply of another type sharing the event) is never taken as the
// answer.
struct ReplySlotData {
    std::array<uint8_t, 2050> bytes{};
    int length = 0;
    bool fresh = false;
};

// The per-dialog reply store. Both links of a dialog file into it; its workers read from it,
// always through a CReplyMailbox. The lock lives here rather than in each link so that the two
// links attached to one area can never fill it at the same time under different locks.
struct ReplyArea {
    ReplyArea() = default;
    ReplyArea(const ReplyArea&) = delete;
    ReplyArea& operator=(const ReplyArea&) = delete;

    std::mutex lock;

    std::array<std::string, kMaxEnumerateRecords> senderAddress;
    std::array<int, kMaxEnumerateRecords> senderPort{};
    int count = 0;
    std::array<std::array<uint8_t, kEnumerateReplyLength>, kMaxEnumerateRecords> records{};

    std::array<ReplySlotData, kReplySlotCount> slots;
    std::array<Event, kReplyEventCount> events;

    ReplySlotData& Slot(ReplySlot s) { return slots[static_cast<size_t>(s)]; }
    Event& EventFor(ReplyEvent e) { return events[static_cast<size_t>(e)]; }
};

}  // namespace quorvane
