#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "protocol/ReplyArea.h"

namespace quorvane {

// Where a worker sends a request on a link: the serial link ignores it; the datagram link sends
// to 255.255.255.255 at port when broadcast is set, else to host at port.
struct SendTarget {
    bool broadcast = false;
    std::string host;
    int port = 0;
};

// Who sent a reply (datagram link only).
struct ReplySender {
    std::string address;
    int port = 0;
};

// The receive-side hand-off shared by the serial and the datagram link: files replies into the
// dialog's ReplyArea and gives the workers their reset, wait and copy operations. Every
// operation takes the area's lock; events are signalled after it is released.
class CReplyMailbox {
public:
    CReplyMailbox() = default;
    CReplyMailbox(const CReplyMailbox&) = delete;
    CReplyMailbox& operator=(const CReplyMailbox&) = delete;
    virtual ~CReplyMailbox() = default;

    // Sends one request frame on this link; false when the link refused it.
    virtual bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) = 0;
    // The address that replies must come from from now on; empty lets anyone answer, as a
    // search for devices needs. Only the datagram link has senders to tell apart.
    virtual void SetPeer(const std::string& address) { static_cast<void>(address); }

    // Attaches the dialog's reply store (none until called).
    void SetReplyArea(ReplyArea* area) { area_.store(area); }
    ReplyArea* Area() const { return area_.load(); }
    // Module-address length L used to size and check replies, kept within 1 to 6: a value
    // outside that range (from a faulty device) must never size a reply.
    void SetAddressLength(int length) {
        addressLength_.store(std::clamp(length, 1, kMaxAddressLength));
    }
    int AddressLength() const { return addressLength_.load(); }
    // The packet number a 0x23 reply must carry to be filed.
    void SetExpectedPacketNumber(int number) { expectedPacketNumber_.store(number); }
    int ExpectedPacketNumber() const { return expectedPacketNumber_.load(); }

    // Number of collected Enumerate records (0 without an area).
    int EnumerateCount();
    // Record i (32 bytes), or nullptr when i is not a collected record. Records never move.
    const uint8_t* EnumerateRecord(int i);
    std::string SenderAddress(int i);
    int SenderPort(int i);
    // Empties the Enumerate table (count 0), as a new search or probe starts.
    void ClearEnumerate();

    // Resets the event and marks every slot that signals it as not filed.
    virtual void ResetEvent(ReplyEvent event);
    // Waits at most timeoutMs for a reply filed in slot since its event was reset: WAIT_OBJECT_0
    // (0) when one is there, WAIT_TIMEOUT (258) otherwise. A reply of another type that shares
    // the event does not end the wait. A link may receive the reply on the waiting thread
    // itself, as long as it files it as its receive side would.
    virtual uint32_t WaitReply(ReplySlot slot, uint32_t timeoutMs);
    // Around a run of exchanges that follow one another closely (a firmware transfer): a link
    // may leave replies that come between two waits to the next wait or reset, rather than
    // wake its receive side for each. Calls nest; each Begin needs its End.
    virtual void BeginDirectReceive() {}
    virtual void EndDirectReceive() {}

    // Copy operations: at most n bytes (and never more than the slot holds) of the slot into out.
    // They return the number of bytes copied, 0 when the slot was not filed since its reset.
    int CopyStatus(uint8_t* out, int n);
    int CopySetIpStatus(uint8_t* out, int n);
    int CopyModuleIds(uint8_t* out, int n);
    int CopyDeviceInfo(uint8_t* out, int n);
    int CopyConnect(uint8_t* out, int n);
    int CopyConfirm(uint8_t* out, int n);
    int CopyHeader(uint8_t* out, int n);
    int CopyCode(uint8_t* out, int n);
    int CopyDisconnect(uint8_t* out, int n);
    int CopyAllDone(uint8_t* out, int n);
    int CopyWarning(uint8_t* out, int n);
    int CopyNotify(uint8_t* out, int n);
    int CopyDelayNotify(uint8_t* out, int n);
    int CopySlot(ReplySlot slot, uint8_t* out, int n);

protected:
    // Files one complete reply frame of the given length (already cut to the protocol's length
    // for its type) into its slot and signals the slot's event; sender, when given, is recorded
    // as the datagram link does. Returns false when the frame was not filed (no area, a slot too
    // small, or a 0x23 with another packet number).
    bool FileReply(const uint8_t* frame, int length, const ReplySender* sender);
    // Adds an Enumerate record after checking its checksum and that no identical record is
    // collected (with a sender: none identical from the same address); a full table (100
    // records) ignores it. Returns true when added.
    bool AddEnumerateRecord(const uint8_t* record, const ReplySender* sender);
    // Whether slot holds a reply filed since its event was reset (false without an area).
    bool IsFiled(ReplySlot slot);

private:
    std::atomic<ReplyArea*> area_{nullptr};
    std::atomic<int> addressLength_{kMaxAddressLength};
    std::atomic<int> expectedPacketNumber_{0};
};

}  // namespace quorvane
