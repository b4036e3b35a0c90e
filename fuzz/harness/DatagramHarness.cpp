#include <algorithm>
#include <memory>
#include <mutex>

#include "harness/Harnesses.h"
#include "link/CSerialLink.h"
#include "link/CUdpLink.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"
#include "support/AreaChecks.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzUdpLink.h"
#include "support/LinkRig.h"

namespace quorvane::fuzz {

namespace {

// True when the datagram is exactly one reply frame that both links file alike, with its slot
// (the Set IP Address reply exists only on the datagram link, and an Enumerate record depends on
// the records collected before it). A magic inside the frame is left out too: a datagram's
// bounds make it one frame, but on the serial line the frame may be a false start of line noise,
// and the serial link goes on searching at that magic.
bool OneReplyFrame(const std::vector<uint8_t>& datagram, int addressLength, ReplySlot* slot) {
    if (datagram.size() < 3 || datagram[0] != kMagic0 || datagram[1] != kMagic1 ||
        datagram[2] == RPL_SET_IP || !SlotOfType(datagram[2], slot)) {
        return false;
    }
    for (size_t at = 1; at + 1 < datagram.size(); ++at) {
        if (datagram[at] == kMagic0 && datagram[at + 1] == kMagic1) {
            return false;
        }
    }
    const ReplyLength measured =
        MeasureReply(datagram.data(), static_cast<int>(datagram.size()), addressLength, true);
    return measured.status == LengthStatus::Complete &&
           measured.length == static_cast<int>(datagram.size());
}

}  // namespace

// Input: address length, expected packet number (2 bytes), then datagrams: a sender byte and
// the datagram as FuzzInput::Piece reads it.
void RunDatagram(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int addressLength = input.Byte();
    const int expectedPacket = input.Word();
    auto rig = std::make_unique<LinkRig<CUdpLink>>(addressLength, expectedPacket);

    while (!input.Empty()) {
        const uint8_t sender = input.Byte();
        const std::vector<uint8_t> datagram = input.Piece(CUdpLink::kReceiveCapacity);
        rig->link.OnReceive(datagram.data(), static_cast<int>(datagram.size()),
                            ReplySender{FuzzUdpLink::SenderAddress(sender), 20822});
        CheckArea(rig->link, rig->area);

        ReplySlot slot;
        if (!OneReplyFrame(datagram, rig->link.AddressLength(), &slot)) {
            continue;
        }
        auto serial = std::make_unique<LinkRig<CSerialLink>>(addressLength, expectedPacket);
        serial->link.OnReceive(datagram.data(), static_cast<int>(datagram.size()));
        const ReplySlotData& filed = serial->area.Slot(slot);
        if (!filed.fresh) {
            // Refused by the serial link (a code reply for another packet): refused here too.
            continue;
        }
        std::lock_guard<std::mutex> guard(rig->area.lock);
        const ReplySlotData& ours = rig->area.Slot(slot);
        FUZZ_CHECK(ours.length == filed.length);
        FUZZ_CHECK(std::equal(filed.bytes.begin(), filed.bytes.begin() + filed.length,
                              ours.bytes.begin()));
    }
}

}  // namespace quorvane::fuzz
