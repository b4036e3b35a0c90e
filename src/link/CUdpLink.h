#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/CReplyMailbox.h"

namespace quorvane {

// The datagram link: one UDP socket bound to the PC's own address with a port the system
// chooses, broadcast allowed. Requests go to 255.255.255.255 or to one device's dotted address;
// a receive thread of the link files every reply in the dialog's ReplyArea with its sender.
//
// Receiving on a thread of the link rather than on the window's thread changes nothing the
// workers see (they wait on the ReplyArea's events either way), keeps the core free of any
// event loop, and lets a request made on the window's thread receive its reply.
class CUdpLink : public CReplyMailbox {
public:
    // Longest datagram read; anything beyond is cut off by the socket.
    static constexpr int kReceiveCapacity = 2048;

    CUdpLink() = default;
    // Closes the socket and stops the receive thread before the members it uses go.
    ~CUdpLink() override;

    // Closes an open link, then makes a new socket bound to LocalIPv4Address() with a port of
    // the system's choice, allows broadcasts and starts receiving. False when any step fails
    // (the dialogs then show "Socket Initialization failure"); the link is closed then.
    bool Open();
    // Stops the receive thread (at once; within a poll slice of 100 ms at worst) and closes the
    // socket. Harmless on a closed link.
    void Close();
    bool IsOpen() const { return isOpen_.load(); }
    // The socket's own port and address while open; 0 and empty when closed.
    int LocalPort() const { return localPort_.load(); }
    std::string LocalAddress() const;

    // Sends the frame as one datagram to 255.255.255.255 at target.port when target.broadcast
    // is set, else to the dotted address target.host at target.port. False when the link is
    // closed, the address or port is not one, or the socket refuses the datagram.
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;

    // Files one received datagram exactly as the receive thread does; public so that the filing
    // rules can be exercised without a socket.
    void OnReceive(const uint8_t* bytes, int count, const ReplySender& sender);

private:
    void ReceiveLoop(int socketFd, int wakeFd);

    // Guards the descriptors and the bound address against a send on a worker's thread while
    // the owner's thread opens or closes the link.
    mutable std::mutex socketLock_;
    int socket_ = -1;
    int wakeFd_ = -1;
    std::string localAddress_;
    std::thread receiver_;
    std::atomic<bool> keepReceiving_{false};
    std::atomic<bool> isOpen_{false};
    std::atomic<int> localPort_{0};
    // Owned by the receive thread.
    uint8_t receiveBuffer_[kReceiveCapacity] = {};
};

}  // namespace quorvane
