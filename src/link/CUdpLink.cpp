#include "link/CUdpLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "link/FrameTrace.h"
#include "platform/LocalAddress.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"

namespace quorvane {

namespace {

// The receive thread notices a stop request at least this often.
constexpr int kSliceMs = 100;
// Datagrams taken per wake-up before the stop flag is looked at again.
constexpr int kReadsPerSlice = 64;
// Ports tried for a link whose broadcast side is taken at the port the system chose.
constexpr int kBindAttempts = 16;

void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// Binds fd to local (its port chosen by the system, written back into local) with broadcasts
// allowed, and broadcastFd to 255.255.255.255 at the same port, where broadcast replies arrive.
// The system picks a port that is free on the PC's own address only: another socket may hold
// the broadcast address or the wildcard at it (another link, another program). Such a port's
// unicast socket is kept bound until the end, so that each further attempt gets another port.
bool BindSocketPair(sockaddr_in* local, int* fd, int* broadcastFd) {
    const int on = 1;
    int taken[kBindAttempts];
    int takenCount = 0;
    bool bound = false;
    while (!bound && takenCount < kBindAttempts) {
        local->sin_port = 0;
        socklen_t length = sizeof *local;
        *fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (*fd < 0) {
            break;
        }
        if (bind(*fd, reinterpret_cast<const sockaddr*>(local), sizeof *local) != 0 ||
            setsockopt(*fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            getsockname(*fd, reinterpret_cast<sockaddr*>(local), &length) != 0 ||
            (*broadcastFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
            CloseFd(fd);
            break;
        }
        sockaddr_in broadcast = *local;
        broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        if (bind(*broadcastFd, reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast) ==
            0) {
            bound = true;
            break;
        }
        const int cause = errno;
        CloseFd(broadcastFd);
        if (cause != EADDRINUSE) {
            CloseFd(fd);
            break;
        }
        taken[takenCount++] = *fd;
        *fd = -1;
    }
    for (int i = 0; i < takenCount; ++i) {
        CloseFd(&taken[i]);
    }
    return bound;
}

}  // namespace

CUdpLink::~CUdpLink() {
    Close();
}

std::string CUdpLink::LocalAddress() const {
    std::lock_guard<std::mutex> guard(socketLock_);
    return localAddress_;
}

bool CUdpLink::Open() {
    Close();
    const std::string address = LocalIPv4Address();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        return false;
    }
    int fd = -1;
    int broadcastFd = -1;
    if (!BindSocketPair(&local, &fd, &broadcastFd)) {
        return false;
    }
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        CloseFd(&broadcastFd);
        CloseFd(&fd);
        return false;
    }
    SetPeer("");
    foreignDrops_ = 0;

    std::lock_guard<std::mutex> guard(socketLock_);
    keepReceiving_ = true;
    try {
        receiver_ = std::thread(&CUdpLink::ReceiveLoop, this, fd, broadcastFd, wakeFd);
    } catch (const std::system_error&) {
        keepReceiving_ = false;
        CloseFd(&wakeFd);
        CloseFd(&broadcastFd);
        CloseFd(&fd);
        return false;
    }
    socket_ = fd;
    broadcastSocket_ = broadcastFd;
    wakeFd_ = wakeFd;
    localAddress_ = address;
    localPort_ = ntohs(local.sin_port);
    isOpen_ = true;
    return true;
}

void CUdpLink::Close() {
    std::thread receiver;
    int fd = -1;
    int broadcastFd = -1;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> guard(socketLock_);
        keepReceiving_ = false;
        isOpen_ = false;
        localPort_ = 0;
        localAddress_.clear();
        receiver = std::move(receiver_);
        fd = socket_;
        broadcastFd = broadcastSocket_;
        wakeFd = wakeFd_;
        socket_ = -1;
        broadcastSocket_ = -1;
        wakeFd_ = -1;
    }
    // The wake descriptor stays readable from here on: it stops the receive thread and ends
    // the poll of a waiter that took the descriptors before they were cleared.
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        const ssize_t ignored = write(wakeFd, &one, sizeof one);
        static_cast<void>(ignored);
    }
    {
        // Taking the lock once orders the stop before the parked thread's next look at it.
        std::unique_lock<std::mutex> mode(modeLock_);
        mode.unlock();
        receiverMayRead_.notify_all();
    }
    // The thread uses both descriptors until it ends; they are closed only after it has, and
    // after any waiter has let go of them.
    if (receiver.joinable()) {
        receiver.join();
    }
    { std::lock_guard<std::mutex> reader(readerLock_); }
    CloseFd(&fd);
    CloseFd(&broadcastFd);
    CloseFd(&wakeFd);
}

void CUdpLink::FollowPeer(const uint8_t* frame, int length, const SendTarget& target) {
    // Whoever answers an Enumerate broadcast is a device to list, until one is chosen.
    if (!target.broadcast) {
        SetPeer(target.host);
    } else if (frame != nullptr && length > 2 && frame[2] == REQ_ENUMERATE) {
        SetPeer("");
    }
}

void CUdpLink::SetPeer(const std::string& address) {
    std::lock_guard<std::mutex> guard(peerLock_);
    peer_ = address;
}

std::string CUdpLink::Peer() const {
    std::lock_guard<std::mutex> guard(peerLock_);
    return peer_;
}

bool CUdpLink::FromPeer(const ReplySender& sender) const {
    std::lock_guard<std::mutex> guard(peerLock_);
    return peer_.empty() || sender.address == peer_;
}

bool CUdpLink::SendFrame(const uint8_t* frame, int length, const SendTarget& target) {
    if (frame == nullptr || length <= 0 || target.port <= 0 || target.port > 65535) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(target.port));
    if (target.broadcast) {
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else if (inet_pton(AF_INET, target.host.c_str(), &to.sin_addr) != 1) {
        return false;
    }
    std::lock_guard<std::mutex> guard(socketLock_);
    if (socket_ < 0) {
        return false;
    }
    // Before the datagram leaves, so that no reply can come back ahead of the peer.
    FollowPeer(frame, length, target);
    // Never blocks: a socket that cannot take the datagram now refuses it, as a non-blocking
    // socket would, and the worker's wait for the reply runs out.
    const ssize_t sent =
        sendto(socket_, frame, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    FrameTrace::Datagram(FrameTrace::Event::Sent,
                         target.broadcast ? "255.255.255.255" : target.host.c_str(), target.port,
                         frame, length, sent == length ? nullptr : "refused");
    return sent == length;
}

void CUdpLink::OnReceive(const uint8_t* bytes, int count, const ReplySender& sender) {
    if (bytes == nullptr || count < 3 || bytes[0] != kMagic0 || bytes[1] != kMagic1) {
        FrameTrace::Datagram(FrameTrace::Event::Dropped, sender.address.c_str(), sender.port, bytes,
                             count, "no frame");
        return;
    }
    // A request, such as our own broadcast heard back.
    if (IsRequestType(bytes[2])) {
        FrameTrace::Datagram(FrameTrace::Event::Dropped, sender.address.c_str(), sender.port, bytes,
                             count, "a request");
        return;
    }
    // The frame is measured by the protocol's length rules rather than taken as the whole
    // datagram: a datagram shorter than its type needs is ignored, so that no copy reads past
    // its end, and one longer than its frame files the frame alone. The frame of a datagram of
    // at most kReceiveCapacity bytes always fits its slot.
    const ReplyLength measured = MeasureReply(bytes, count, AddressLength(), true);
    if (measured.status != LengthStatus::Complete) {
        FrameTrace::Datagram(
            FrameTrace::Event::Dropped, sender.address.c_str(), sender.port, bytes, count,
            measured.status == LengthStatus::NotAReply ? "not a reply" : "too short");
        return;
    }
    if (!FromPeer(sender)) {
        ++foreignDrops_;
        return;
    }
    // A code reply for another packet than the expected one is refused there.
    const bool filed = FileReply(bytes, measured.length, &sender);
    FrameTrace::Datagram(filed ? FrameTrace::Event::Received : FrameTrace::Event::Dropped,
                         sender.address.c_str(), sender.port, bytes, measured.length,
                         filed ? nullptr : "not filed");
}

void CUdpLink::ReceiveLoop(int socketFd, int broadcastFd, int wakeFd) {
    while (keepReceiving_.load()) {
        if (ReceiverStepsAside()) {
            continue;
        }
        pollfd fds[3] = {{socketFd, POLLIN, 0}, {broadcastFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 3, kSliceMs);
        if (ready < 0 && errno != EINTR) {
            // Not expected with valid descriptors; keep to the slice rather than spin.
            poll(&fds[2], 1, kSliceMs);
            continue;
        }
        if (ready <= 0 || (fds[2].revents & POLLIN) != 0) {
            continue;
        }
        if (((fds[0].revents | fds[1].revents) & POLLNVAL) != 0) {
            poll(&fds[2], 1, kSliceMs);
            continue;
        }
        // A waiter that holds the lock reads these datagrams itself, and one that waits for
        // it, or a transfer begun meanwhile, must find them unread: this thread parks at the
        // top of the loop instead.
        std::unique_lock<std::mutex> reader(readerLock_, std::try_to_lock);
        if (!reader.owns_lock() || ReceiverMustStepAside()) {
            continue;
        }
        // POLLERR too leads to a read: it takes the pending error off the socket, which would
        // otherwise wake every poll at once.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents != 0) {
                ReadQueued(fds[i].fd);
            }
        }
    }
}

bool CUdpLink::ReceiverMustStepAside() {
    std::lock_guard<std::mutex> mode(modeLock_);
    return directDepth_ > 0 || readers_ > 0;
}

bool CUdpLink::ReceiverStepsAside() {
    std::unique_lock<std::mutex> mode(modeLock_);
    if (directDepth_ == 0 && readers_ == 0) {
        return false;
    }
    // Bounded by the slice, so that a stop is never waited for longer than a poll would be.
    receiverMayRead_.wait_for(mode, std::chrono::milliseconds(kSliceMs), [this] {
        return (directDepth_ == 0 && readers_ == 0) || !keepReceiving_.load();
    });
    return true;
}

void CUdpLink::ReleaseReceiver(std::unique_lock<std::mutex>& modeLock) {
    // Only when it may read again: a wake-up per wait during a transfer is what is avoided.
    const bool mayRead = directDepth_ == 0 && readers_ == 0;
    modeLock.unlock();
    if (mayRead) {
        receiverMayRead_.notify_all();
    }
}

void CUdpLink::EnterReader() {
    {
        std::lock_guard<std::mutex> mode(modeLock_);
        ++readers_;
    }
    readerLock_.lock();
}

void CUdpLink::LeaveReader() {
    readerLock_.unlock();
    std::unique_lock<std::mutex> mode(modeLock_);
    --readers_;
    ReleaseReceiver(mode);
}

void CUdpLink::BeginDirectReceive() {
    {
        std::lock_guard<std::mutex> mode(modeLock_);
        ++directDepth_;
    }
    // A read of the receive thread under way ends first; any later one sees the transfer.
    std::lock_guard<std::mutex> reader(readerLock_);
}

void CUdpLink::EndDirectReceive() {
    std::unique_lock<std::mutex> mode(modeLock_);
    if (directDepth_ > 0) {
        --directDepth_;
    }
    ReleaseReceiver(mode);
}

CUdpLink::Sockets CUdpLink::CurrentSockets() const {
    std::lock_guard<std::mutex> guard(socketLock_);
    return Sockets{socket_, broadcastSocket_, wakeFd_};
}

void CUdpLink::ResetEvent(ReplyEvent event) {
    // Never waits for another reader: one that holds the lock files what is queued itself, as
    // the receive thread would have, and a reset on the owner's thread must not wait out a
    // worker's whole wait.
    {
        std::lock_guard<std::mutex> mode(modeLock_);
        ++readers_;
    }
    if (readerLock_.try_lock()) {
        const Sockets sockets = CurrentSockets();
        // One look at both sockets: before a request nothing is usually queued.
        pollfd fds[2] = {{sockets.socket, POLLIN, 0}, {sockets.broadcast, POLLIN, 0}};
        if (sockets.socket >= 0 && poll(fds, 2, 0) > 0) {
            for (const pollfd& fd : fds) {
                if (fd.revents != 0) {
                    ReadQueued(fd.fd);
                }
            }
        }
        readerLock_.unlock();
    }
    {
        std::unique_lock<std::mutex> mode(modeLock_);
        --readers_;
        ReleaseReceiver(mode);
    }
    CReplyMailbox::ResetEvent(event);
}

uint32_t CUdpLink::WaitReply(ReplySlot slot, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (Area() == nullptr) {
        return CReplyMailbox::WaitReply(slot, timeoutMs);
    }
    EnterReader();
    const DirectWait result = WaitOnSockets(slot, deadline);
    LeaveReader();
    switch (result) {
        case DirectWait::Filed:
            return WAIT_OBJECT_0;
        case DirectWait::TimedOut:
            return WAIT_TIMEOUT;
        case DirectWait::LinkGone:
            break;
    }
    const Clock::time_point now = Clock::now();
    const uint32_t remaining =
        now < deadline ? static_cast<uint32_t>(
                             std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count())
                       : 0;
    return CReplyMailbox::WaitReply(slot, remaining);
}

CUdpLink::DirectWait CUdpLink::WaitOnSockets(ReplySlot slot,
                                             std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const Sockets sockets = CurrentSockets();
    if (sockets.socket < 0) {
        return DirectWait::LinkGone;
    }
    for (;;) {
        if (IsFiled(slot)) {
            return DirectWait::Filed;
        }
        const Clock::time_point now = Clock::now();
        const int remaining =
            now < deadline
                ? static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count())
                : 0;
        pollfd fds[3] = {
            {sockets.socket, POLLIN, 0}, {sockets.broadcast, POLLIN, 0}, {sockets.wake, POLLIN, 0}};
        const int ready = poll(fds, 3, remaining);
        if (ready < 0 && errno != EINTR) {
            return DirectWait::LinkGone;
        }
        if (ready > 0) {
            if ((fds[2].revents & POLLIN) != 0 ||
                ((fds[0].revents | fds[1].revents) & POLLNVAL) != 0) {
                return DirectWait::LinkGone;
            }
            // One datagram a socket and then the slot again: the reply is usually the first.
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents != 0) {
                    ReadOne(fds[i].fd);
                }
            }
        }
        // The last look was made after the deadline: a flood cannot stretch the wait.
        if (remaining == 0) {
            return IsFiled(slot) ? DirectWait::Filed : DirectWait::TimedOut;
        }
    }
}

void CUdpLink::ReadQueued(int socketFd) {
    for (int i = 0; i < kReadsPerSlice && keepReceiving_.load(); ++i) {
        if (!ReadOne(socketFd)) {
            break;
        }
    }
}

bool CUdpLink::ReadOne(int socketFd) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = recvfrom(socketFd, receiveBuffer_, sizeof receiveBuffer_, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        // Nothing more queued, or an error the socket reported: dropped without a message.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    ReplySender sender;
    char text[INET_ADDRSTRLEN] = {};
    if (from.sin_family == AF_INET &&
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) != nullptr) {
        sender.address = text;
        sender.port = ntohs(from.sin_port);
    }
    OnReceive(receiveBuffer_, static_cast<int>(received), sender);
    return true;
}

}  // namespace quorvane
