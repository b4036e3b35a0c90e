#pragma once

#include <cstdint>
#include <string>

#include "discovery/DeviceEntry.h"
#include "platform/ArpService.h"
#include "platform/ArpTable.h"
#include "platform/EchoService.h"
#include "platform/IcmpEcho.h"
#include "protocol/CProtocolWorker.h"
#include "protocol/CReplyMailbox.h"
#include "protocol/Requests.h"

namespace quorvane {

class Window;

// Gives a network device that has no usable IPv4 address (network mode 1) one: the address
// the user typed, or the first free one of the PC's /24 network. It makes sure nobody answers
// there, sends Set IP Address by broadcast, and checks that the device then answers echo
// requests at its new address. Runs on the search thread; status lines, failures and the
// status byte handling go through the worker, which is also asked whether the search has been
// cancelled.
class CAddressAssignment {
public:
    // With the host's ICMP echo and ARP table.
    explicit CAddressAssignment(CProtocolWorker& worker);
    // With other services (tests script them); they must outlive this object.
    CAddressAssignment(CProtocolWorker& worker, EchoService& echo, ArpService& arp);
    CAddressAssignment(const CAddressAssignment&) = delete;
    CAddressAssignment& operator=(const CAddressAssignment&) = delete;

    // 1 when nothing had to be done (serial link, or a device not in network mode 1) or the
    // device answers at its new address, whose dotted form is then in device.address; 0 on
    // failure or cancel. requestedAddress empty: find a free address. timeoutMs is the first
    // reply time-out of the datagram link, doubled between Set IP Address attempts.
    int AssignAddress(Window* owner, CReplyMailbox* udp, CReplyMailbox* serial, bool useSerial,
                      DeviceEntry& device, const std::string& requestedAddress, int port,
                      int timeoutMs, int retries);

    // The first address of the PC's /24 network, from .1 to .254 leaving out .127, that
    // answers none of retries + 1 echo requests of timeoutMs each (network byte order); 0 when
    // all answer, the host services fail or the search is cancelled.
    uint32_t FindVacantAddress(int timeoutMs, int retries);

private:
    // A failure with a text of its own (an address in it): a status line outside coded mode,
    // else the number recorded.
    void ReportFailureText(int messageId, const std::string& text);
    // The system's text for an errno, as a logged status line.
    void ReportSystemError(int error);
    // Up to retries + 1 echo requests to the address; true at the first answer. Cancel ends
    // the requests early, answered false.
    bool AnyEchoAnswered(uint32_t addressNetOrder, int timeoutMs, int retries);
    // Deletes the host's first entry for the address, if any; false when the table could not
    // be read (not reported).
    bool DeleteFirstEntry(uint32_t addressNetOrder);
    // Forgets the host's cached hardware address for the address; false when the table could
    // not be read (reported).
    bool ForgetCachedAddress(uint32_t addressNetOrder);
    // Opens the echo service; false when it cannot (reported).
    bool OpenEcho();
    // The Set IP Address exchange; true once the device has accepted. *timeoutMs is doubled
    // as the attempts go.
    bool SendSetIp(Window* owner, CReplyMailbox* udp, CReplyMailbox* serial, const Frame& request,
                   int addressLength, const std::string& dotted, int port, int retries,
                   int* timeoutMs);

    CProtocolWorker& worker_;
    IcmpEcho hostEcho_;
    ArpTable hostArp_;
    EchoService& echo_;
    ArpService& arp_;
};

}  // namespace quorvane
