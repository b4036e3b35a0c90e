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

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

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
    return fd;
}

}  // namespace

SimUdpEndpoint::SimUdpEndpoint(SimDevice* device, std::string address, int port)
    : device_(device), initialAddress_(std::move(address)), port_(port) {}

SimUdpEndpoint::~SimUdpEndpoint() {
    Stop();
}

std::string SimUdpEndpoint::Address() const {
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
    unicastFd_ = BindSocket(initialAddress_, port_, false, &why);
    if (unicastFd_ < 0) {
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
    if (thread_.joinable()) {
        wakeup_.RequestStop();
        thread_.join();
    }
    CloseAll();
}

void SimUdpEndpoint::CloseAll() {
    CloseFd(&broadcastFd_);
    CloseFd(&unicastFd_);
    wakeup_.Close();
    pending_.clear();
}

bool SimUdpEndpoint::TakesUnicast() const {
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
            {broadcastFd_, POLLIN, 0}, {unicastFd_, POLLIN, 0}, {wakeup_.Fd(), POLLIN, 0}};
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
            Serve(unicastFd_, false, now);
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
            continue;
        }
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
        int movedFd = -1;
        if (!item.takeAddress.empty()) {
            movedFd = PrepareMove(item.takeAddress);
        }
        if (!item.reply.empty()) {
            const ssize_t sent =
                sendto(unicastFd_, item.reply.data(), item.reply.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&item.to), sizeof item.to);
            if (trace_) {
                trace_(sent == static_cast<ssize_t>(item.reply.size()) ? SimTraceEvent::Sent
                                                                       : SimTraceEvent::Dropped,
                       item.reply);
            }
        }
        if (movedFd >= 0) {
            CompleteMove(movedFd, item.takeAddress);
        }
    }
}

int SimUdpEndpoint::PrepareMove(const std::string& address) {
    const std::string old = Address();
    if (address == old) {
        return -1;
    }
    if (addressChanged_) {
        addressChanged_(old, address);
    }
    std::string why;
    const int fd = BindSocket(address, port_, false, &why);
    if (fd < 0 && note_) {
        note_("cannot take address " + address + " (" + why + "); still at " + old);
    }
    return fd;
}

void SimUdpEndpoint::CompleteMove(int fd, const std::string& address) {
    const std::string old = Address();
    CloseFd(&unicastFd_);
    unicastFd_ = fd;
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

}  // namespace quorvane
