#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "protocol/CReplyMailbox.h"

namespace quorvane {

class Window;

// Results of HandleDeviceStatus, obeyed by every caller.
enum DeviceStatusResult {
    STATUS_GO_ON = 0,     // the request has done its job
    STATUS_RESTART = 1,   // send again and restart the count of attempts
    STATUS_GIVE_UP = 2,   // the exchange failed; lastMessageId holds the reason
    STATUS_TRY_AGAIN = 3  // send again as a further attempt
};

// Base of the device search and the upgrade job: status reporting, the checksum, the handling
// of device status bytes with the notification, delay and warning exchanges they may start,
// and the coded-message mode of the wizard.
class CProtocolWorker {
public:
    CProtocolWorker() = default;
    CProtocolWorker(const CProtocolWorker&) = delete;
    CProtocolWorker& operator=(const CProtocolWorker&) = delete;
    virtual ~CProtocolWorker() = default;

    // Sends a status line to the owner; logIt also writes it to the upgrade log.
    virtual void ReportStatus(bool logIt, const char* text);
    // The 8-bit frame checksum.
    virtual uint8_t Checksum(const uint8_t* bytes, int length);

    // Looks the status up in the status code table: its message (also kept in statusText), or
    // nullptr for a code without one.
    const char* StatusMessage(uint8_t status);

    // Acts on a non-zero device status byte and tells the caller how to go on. A status outside
    // the table is read as a further attempt (STATUS_TRY_AGAIN): the request is repeated within
    // the caller's attempt limit, so an unknown code can neither pass as success nor loop forever.
    int HandleDeviceStatus(Window* owner, uint8_t status, int retries, int timeoutMs,
                           int addressLength, const uint8_t* address, bool useSerial,
                           bool broadcast, const std::string& hostAddress, int port,
                           CReplyMailbox* udp, CReplyMailbox* serial);

    // The device exchanges a status byte can start; they use the context HandleDeviceStatus
    // has just filled.
    // 1 when the device has said all it had to say, 0 when an exchange failed or the worker was
    // cancelled between rounds.
    int GetDelayAndNotify();
    // Fetches the device's texts until the last one, or until the worker is cancelled between
    // rounds; with showAlways 0 the texts are shown only outside coded mode.
    void GetNotify(int showAlways);
    // 0 when the user accepted the warning, 1 when declined or none could be fetched.
    int GetWarningMessage();

    // Reports a failure: a status line with log flag 1 outside coded mode; in coded mode the
    // number is stored in lastMessageId and nothing is shown.
    void ReportFailure(int messageId);
    // Stores the number of a failure in both modes.
    void RecordFailure(int messageId) { lastMessageId_.store(messageId); }

    void SetCodedMessages(bool coded) { codedMessages_.store(coded); }
    bool CodedMessages() const { return codedMessages_.load(); }
    int LastMessageId() const { return lastMessageId_.load(); }

    // The cancel flag, set by the owner's thread and polled by the worker between steps.
    void Cancel() { cancelled_.store(true); }
    bool IsCancelled() const { return cancelled_.load(); }

protected:
    void ClearCancel() { cancelled_.store(false); }

    std::string statusText;

    // Status-handler context, filled by each HandleDeviceStatus.
    struct StatusContext {
        bool useSerial = false;
        int retries = 0;
        int timeoutMs = 0;
        int addressLength = 1;
        uint8_t address[6] = {};
        bool broadcast = false;
        std::string hostAddress;
        int port = 0;
        CReplyMailbox* udp = nullptr;
        CReplyMailbox* serial = nullptr;
        Window* owner = nullptr;
    };
    StatusContext context;

private:
    // Room for one copied text reply: the size of its slot.
    static constexpr int kTextReplyCapacity = 1024;

    // The link the context names: serial or datagram.
    CReplyMailbox* ContextLink() const;
    // One "DM" or "NM" request (slot DelayNotify or Notify) with all its attempts, which do not
    // look at the cancel flag. True with a checked reply of *replyLength bytes in reply
    // (kTextReplyCapacity bytes); failures are recorded, never shown.
    bool ExchangeText(const uint8_t* request, int requestLength, ReplySlot slot, uint8_t* reply,
                      int* replyLength);

    std::atomic<bool> codedMessages_{false};
    std::atomic<int> lastMessageId_{0};
    std::atomic<bool> cancelled_{false};
};

}  // namespace quorvane
