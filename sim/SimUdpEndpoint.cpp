#include "sim/SimUdpEndpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/LocalAddress.h"
#include "protocol/FrameType.h"
#include "sim/SimArpAnnouncer.h"

namespace quorvane {

namespace {

constexpr int kSliceMs = 100;
// Datagrams read per socket and wake-up, so that a flood cannot keep the answers from going out.
constexpr int kReadsPerSlice = 16;
constexpr int kSetIpReplyLength = 5;

// Reads errno, so a caller has to build the text before CloseFd, whose close may overwrite it.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Resetting to -1 makes a second call do nothing, so it cannot close a number the system has since
// given to another file.
void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

std::string Dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

// A datagram socket bound to address:port; reuse lets every device's broadcast socket share
// the limited broadcast address. -1 with the reason in error on failure.
int BindSocket(const std::string& address, int port, bool reuse, std::string* error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        *error = "not a dotted IPv4 address: " + address;
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = ErrnoText("socket");
        return -1;
    }
    const int on = 1;
    if (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        *error = ErrnoText("SO_REUSEADDR");
        CloseFd(&fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        *error = ErrnoText("bind " + address + ":" + std::to_string(port));
        CloseFd(&fd);
        return -1;
    }
    // Every socket that sends answers may have to broadcast them.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        *error = ErrnoText("SO_BROADCAST");
        CloseFd(&fd);
        return -1;
    }
    return fd;
}

int BoundPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int ModuleAddressLength(const SimConfig& config) {
    return std::clamp(config.AddressLength(), 1, kMaxAddressLength);
}

}  // namespace

SimUdpEndpoint::SimUdpEndpoint(SimDevice* device, std::string address, int port)
    : device_(device), initialAddress_(std::move(address)), port_(port) {}

SimUdpEndpoint::~SimUdpEndpoint() {
    Stop();
}

std::string SimUdpEndpoint::Address() const {
    // address_ is empty only until the first successful Start; after Stop it still holds the last
    // address taken.
    std::lock_guard<std::mutex> guard(addressLock_);
    return address_.empty() ? initialAddress_ : address_;
}

bool SimUdpEndpoint::Start(std::string* error) {
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        CloseAll();
        return false;
    };
    if (IsRunning()) {
        if (error != nullptr) {
            *error = "the datagram side already runs";
        }
        return false;
    }
    if (port_ <= 0 || port_ > 65535) {
        return fail("not a port: " + std::to_string(port_));
    }
    if (!IsDottedHostAddress(initialAddress_.c_str())) {
        return fail("not a host's dotted IPv4 address: " + initialAddress_);
    }
    broadcastFd_ = BindSocket("255.255.255.255", port_, true, &why);
    if (broadcastFd_ < 0) {
        return fail(why);
    }
    own_ = BindAddress(initialAddress_, &why);
    if (own_.unicast < 0) {
        return fail(why);
    }
    answerPort_ = own_.send >= 0 ? BoundPort(own_.send) : port_;
    const std::string& spoofFrom = device_->Config().spoofFrom;
    if (!spoofFrom.empty() && (spoofFd_ = BindSocket(spoofFrom, 0, false, &why)) < 0) {
        return fail(why);
    }
    if (!wakeup_.Open(&why)) {
        return fail(why);
    }
    {
        std::lock_guard<std::mutex> guard(addressLock_);
        address_ = initialAddress_;
    }
    pending_.clear();
    assigned_ = false;
    buffer_.assign(kMaxDatagram, 0);
    thread_ = std::thread(&SimUdpEndpoint::Run, this);
    return true;
}

void SimUdpEndpoint::Stop() {
    // The join comes before CloseAll so that the thread never polls a closed descriptor. Because
    // of it, Stop must not be called from a hook, which runs on that very thread.
    if (thread_.joinable()) {
        wakeup_.RequestStop();
        thread_.join();
    }
    CloseAll();
}

void SimUdpEndpoint::CloseAll() {
    CloseFd(&broadcastFd_);
    CloseFd(&own_.unicast);
    CloseFd(&own_.send);
    CloseFd(&spoofFd_);
    wakeup_.Close();
    pending_.clear();
}

SimUdpEndpoint::AddressSockets SimUdpEndpoint::BindAddress(const std::string& address,
                                                           std::string* error) const {
    AddressSockets sockets;
    sockets.unicast = BindSocket(address, port_, false, error);
    if (sockets.unicast < 0 || device_->Config().answerFromDevicePort) {
        return sockets;
    }
    sockets.send = BindSocket(address, 0, false, error);
    if (sockets.send < 0) {
        CloseFd(&sockets.unicast);
    }
    return sockets;
}

bool SimUdpEndpoint::AnswersByBroadcast() const {
    return device_->Config().broadcastUntilAssigned && (device_->Config().netFlags & 3) == 1 &&
           !assigned_;
}

bool SimUdpEndpoint::TakesUnicast() const {
    // Only the low two bits count: flags of 5 give 5 & 3 = 1, so unicasts wait for an assigned
    // address.
    switch (device_->Config().netFlags & 3) {
        case 1:
            return assigned_;
        case 2:
            return false;
        default:
            return true;
    }
}

void SimUdpEndpoint::Run() {
    while (!wakeup_.Stopping()) {
        Clock::time_point now = Clock::now();
        int timeout = kSliceMs;
        if (!pending_.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().due - now)
                    .count() +
                1;
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, kSliceMs));
        }
        pollfd fds[3] = {
            {broadcastFd_, POLLIN, 0}, {own_.unicast, POLLIN, 0}, {wakeup_.Fd(), POLLIN, 0}};
        const int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
            wakeup_.Drain();
            continue;
        }
        now = Clock::now();
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0) {
            Serve(broadcastFd_, true, now);
        }
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR)) != 0) {
            Serve(own_.unicast, false, now);
        }
        SendDue(now);
    }
}

void SimUdpEndpoint::Serve(int fd, bool broadcast, Clock::time_point now) {
    for (int i = 0; i < kReadsPerSlice; ++i) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            // An error left by an earlier send is used up by this read, and there may be datagrams
            // behind it. It still counts towards kReadsPerSlice, so the loop ends.
            continue;
        }
        // Broadcasts are served first in a pass, so an address accepted there already lets through
        // the unicasts read right after.
        if (!broadcast && !TakesUnicast()) {
            ++ignored_;
            if (note_) {
                note_("unicast from " + Dotted(from.sin_addr) + ":" +
                      std::to_string(ntohs(from.sin_port)) +
                      ((device_->Config().netFlags & 3) == 1
                           ? " ignored: the device has no address yet"
                           : " ignored: the network mode takes broadcasts only"));
            }
            continue;
        }
        Answer(Frame(buffer_.begin(), buffer_.begin() + n), from, now);
    }
}

void SimUdpEndpoint::Answer(const Frame& request, const sockaddr_in& from, Clock::time_point now) {
    if (trace_) {
        trace_(SimTraceEvent::Received, request);
    }
    if (spoofFd_ >= 0) {
        Forge(request, from);
    }
    // Decided before a Set IP Address request can give the device an address: its answer
    // still goes out as the device without one sends.
    const bool byBroadcast = AnswersByBroadcast();
    std::vector<SimReply> replies;
    device_->Handle(request.data(), static_cast<int>(request.size()), &replies);

    // An accepted Set IP Address request is answered with status 0, from the old address; the
    // device answers at the new one from then on.
    std::string takeAddress;
    uint8_t assigned[4] = {};
    if (request.size() > 2 && request[2] == REQ_SET_IP && !replies.empty() &&
        replies.front().frame.size() == kSetIpReplyLength && replies.front().frame[3] == 0 &&
        device_->AssignedAddress(assigned)) {
        in_addr address{};
        std::memcpy(&address.s_addr, assigned, sizeof assigned);
        takeAddress = Dotted(address);
        assigned_ = true;
    }
    for (SimReply& reply : replies) {
        Pending item;
        item.due = now + std::chrono::milliseconds(reply.delayMs);
        item.request = request;
        item.reply = std::move(reply.frame);
        item.to = from;
        item.broadcast = byBroadcast;
        item.takeAddress = std::move(takeAddress);
        takeAddress.clear();
        // Ordered by due time; equal times keep their order.
        auto at = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending& p) { return p.due > item.due; });
        pending_.insert(at, std::move(item));
    }
}

void SimUdpEndpoint::SendDue(Clock::time_point now) {
    while (!pending_.empty() && pending_.front().due <= now) {
        Pending item = std::move(pending_.front());
        pending_.erase(pending_.begin());
        if (replyFilter_) {
            replyFilter_(item.request, &item.reply);
        }
        // The new address is ready before the answer leaves (the old socket still sends it), so
        // a PC that turns to the new address as soon as it hears the answer finds the device
        // there, instead of waiting for the interface to learn it.
        AddressSockets moved;
        if (!item.takeAddress.empty()) {
            moved = PrepareMove(item.takeAddress);
        }
        if (!item.reply.empty()) {
            sockaddr_in to = item.to;
            if (item.broadcast) {
                to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            }
            const int fd = own_.send >= 0 ? own_.send : own_.unicast;
            const ssize_t sent = sendto(fd, item.reply.data(), item.reply.size(), MSG_DONTWAIT,
                                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (trace_) {
                trace_(sent == static_cast<ssize_t>(item.reply.size()) ? SimTraceEvent::Sent
                                                                       : SimTraceEvent::Dropped,
                       item.reply);
            }
        }
        if (moved.unicast >= 0) {
            CompleteMove(moved, item.takeAddress);
        }
    }
}

SimUdpEndpoint::AddressSockets SimUdpEndpoint::PrepareMove(const std::string& address) {
    const std::string old = Address();
    if (address == old) {
        return {};
    }
    if (addressChanged_) {
        addressChanged_(old, address);
    }
    std::string why;
    const AddressSockets sockets = BindAddress(address, &why);
    if (sockets.unicast < 0 && note_) {
        note_("cannot take address " + address + " (" + why + "); still at " + old);
    }
    return sockets;
}

void SimUdpEndpoint::CompleteMove(AddressSockets sockets, const std::string& address) {
    const std::string old = Address();
    CloseFd(&own_.unicast);
    CloseFd(&own_.send);
    own_ = sockets;
    answerPort_ = own_.send >= 0 ? BoundPort(own_.send) : port_;
    {
        std::lock_guard<std::mutex> guard(addressLock_);
        address_ = address;
    }
    if (note_) {
        note_("took address " + address + " (was " + old + ")");
    }
    std::string why;
    if (device_->Config().announceAddress && !SimArpAnnouncer::Announce(address, &why) && note_) {
        note_("cannot announce address " + address + ": " + why);
    }
}

void SimUdpEndpoint::Forge(const Frame& request, const sockaddr_in& to) {
    const int L = ModuleAddressLength(device_->Config());
    const int n = static_cast<int>(request.size());
    if (n < L + 6 || (request[2] != REQ_UPGRADE_CODE && request[2] != REQ_DISCONNECT)) {
        return;
    }
    FrameBuilder forged(request[2] == REQ_UPGRADE_CODE ? RPL_UPGRADE_CODE : RPL_DISCONNECT);
    forged.Add(request.data() + 3, L);
    if (request[2] == REQ_UPGRADE_CODE) {
        forged.Add(request[static_cast<size_t>(L) + 3]).Add(request[static_cast<size_t>(L) + 4]);
    }
    const Frame reply = forged.Add(0).Finish();
    const ssize_t sent = sendto(spoofFd_, reply.data(), reply.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (note_) {
        note_(
            std::string(sent == static_cast<ssize_t>(reply.size()) ? "forged" : "could not forge") +
            " an accepted answer from " + device_->Config().spoofFrom);
    }
}

}  // namespace quorvane
