#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// Linux hands a broadcast to no socket bound to a unicast address, yet a device without an
// address answers by broadcast. A second socket bound to 255.255.255.255 at the same port
// takes those: it is the link's own port, so it hears nothing meant for another program, and
// without SO_REUSEADDR no other program can share it. Sending stays on the first socket, from
// the chosen interface.
//
// Only the peer files replies: once SetPeer names an address, or a request has gone to one by
// unicast (which makes that address the peer), a reply from any other address is dropped and
// counted, so that another host cannot pass for the device. An Enumerate broadcast lets anyone
// answer again, as a search for devices needs. The source port is not checked:
// devices answer from another port than the one they listen on, and a host that can forge its
// address can forge its port as well.
//
// Receiving on a thread of the link rather than on the window's thread changes nothing the
// workers see (they wait on the ReplyArea's events either way), keeps the core free of any
// event loop, and lets a request made on the window's thread receive its reply.
//
// A thread that waits for a reply reads the sockets itself, so that a reply costs no hand-over
// from the receive thread (a wake-up and a switch of threads for every packet of a transfer).
// Whoever reads holds the reader lock: the receive thread reads only when it is free and
// otherwise steps aside until no waiter is left. During a transfer (BeginDirectReceive) the
// receive thread does not watch the sockets at all; what arrives between two waits stays queued
// until the next wait or reset. A reset first files what is queued, so that whatever arrived
// before it is dropped by it, whoever would have read it.
class CUdpLink : public CReplyMailbox {
public:
    // Longest datagram read; anything beyond is cut off by the socket.
    static constexpr int kReceiveCapacity = 2048;

    CUdpLink() = default;
    // Closes the socket and stops the receive thread before the members it uses go.
    ~CUdpLink() override;

    // Closes an open link, then makes a new socket bound to LocalIPv4Address() with a port of
    // the system's choice and one bound to the broadcast address at that port, allows
    // broadcasts and starts receiving. False when any step fails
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
    // A unicast makes target.host the peer; an Enumerate broadcast clears the peer.
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;
    // Open starts with no peer.
    void SetPeer(const std::string& address) override;
    std::string Peer() const;
    // Replies dropped since Open because another address than the peer's sent them.
    int ForeignDropCount() const { return foreignDrops_.load(); }

    // Files one received datagram exactly as the receive thread does; public so that the filing
    // rules can be exercised without a socket.
    void OnReceive(const uint8_t* bytes, int count, const ReplySender& sender);

    void ResetEvent(ReplyEvent event) override;
    // Reads and files the replies on the calling thread until slot is filed or the time-out
    // passes; a link closed meanwhile leaves the rest of the wait to the reply's event.
    uint32_t WaitReply(ReplySlot slot, uint32_t timeoutMs) override;
    void BeginDirectReceive() override;
    void EndDirectReceive() override;

protected:
    // The peer as a request about to go out makes it: what SendFrame does before it sends.
    void FollowPeer(const uint8_t* frame, int length, const SendTarget& target);

private:
    struct Sockets {
        int socket = -1;
        int broadcast = -1;
        int wake = -1;
    };
    enum class DirectWait { Filed, TimedOut, LinkGone };

    void ReceiveLoop(int socketFd, int broadcastFd, int wakeFd);
    // Parks the receive thread while a waiter reads or a transfer runs; true when it parked.
    bool ReceiverStepsAside();
    bool ReceiverMustStepAside();
    // With the reader lock held: files what is queued on socketFd, up to kReadsPerSlice
    // datagrams; ReadOne files one and is false when nothing was queued.
    void ReadQueued(int socketFd);
    bool ReadOne(int socketFd);
    DirectWait WaitOnSockets(ReplySlot slot, std::chrono::steady_clock::time_point deadline);
    Sockets CurrentSockets() const;
    // A waiter or a reset announces itself before it takes the reader lock, so that the
    // receive thread parks instead of polling the sockets it reads.
    void EnterReader();
    void LeaveReader();
    void ReleaseReceiver(std::unique_lock<std::mutex>& modeLock);
    bool FromPeer(const ReplySender& sender) const;

    // Guards the descriptors and the bound address against a send on a worker's thread while
    // the owner's thread opens or closes the link.
    mutable std::mutex socketLock_;
    int socket_ = -1;
    int broadcastSocket_ = -1;
    int wakeFd_ = -1;
    mutable std::mutex peerLock_;
    std::string peer_;
    std::atomic<int> foreignDrops_{0};
    std::string localAddress_;
    std::thread receiver_;
    std::atomic<bool> keepReceiving_{false};
    std::atomic<bool> isOpen_{false};
    std::atomic<int> localPort_{0};
    // Held by whoever reads the sockets; the descriptors are closed only once it is free.
    std::mutex readerLock_;
    // Guards directDepth_ and readers_; receiverMayRead_ tells the parked receive thread that
    // both are 0 again, or that it is to stop.
    std::mutex modeLock_;
    std::condition_variable receiverMayRead_;
    int directDepth_ = 0;
    int readers_ = 0;
    // Used under the reader lock.
    uint8_t receiveBuffer_[kReceiveCapacity] = {};
};

}  // namespace quorvane
