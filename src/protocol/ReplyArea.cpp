#include "protocol/ReplyArea.h"

namespace quorvane {

namespace {

struct SlotRow {
    uint8_t type;
    int capacity;
    ReplyEvent event;
};

// In ReplySlot order. The fixed replies fit with a 6-byte address and a text reply needs at most
// 268 bytes; only a module-ID reply can announce more than its slot holds, and is then refused.
constexpr SlotRow kSlots[kReplySlotCount] = {
    {RPL_STATUS, 5, ReplyEvent::Reply},           {RPL_SET_IP, 5, ReplyEvent::Reply},
    {RPL_MODULE_IDS, 2050, ReplyEvent::Reply},    {RPL_DEVICE_INFO, 56, ReplyEvent::Reply},
    {RPL_CONNECT, 11, ReplyEvent::Connect},       {RPL_CONFIRM, 11, ReplyEvent::Confirm},
    {RPL_UPGRADE_HEADER, 11, ReplyEvent::Header}, {RPL_UPGRADE_CODE, 13, ReplyEvent::Code},
    {RPL_DISCONNECT, 11, ReplyEvent::Disconnect}, {RPL_ALL_DONE, 11, ReplyEvent::Reply},
    {RPL_WARNING, 1024, ReplyEvent::Reply},       {RPL_NOTIFY, 1024, ReplyEvent::Notify},
    {RPL_DELAY_NOTIFY, 1024, ReplyEvent::Notify},
};

// A value outside the enum (ReplySlot::Count) has no capacity, so nothing is ever copied for it.
const SlotRow& Row(ReplySlot slot) {
    static constexpr SlotRow kNone = {0xFF, 0, ReplyEvent::Reply};
    int i = static_cast<int>(slot);
    return (i >= 0 && i < kReplySlotCount) ? kSlots[i] : kNone;
}

}  // namespace

int SlotCapacity(ReplySlot slot) {
    return Row(slot).capacity;
}

ReplyEvent EventOf(ReplySlot slot) {
    return Row(slot).event;
}

bool SlotOfType(uint8_t replyType, ReplySlot* slot) {
    for (int i = 0; i < kReplySlotCount; ++i) {
        if (kSlots[i].type == replyType) {
            if (slot != nullptr) {
                *slot = static_cast<ReplySlot>(i);
            }
            return true;
        }
    }
    return false;
}

}  // namespace quorvane
