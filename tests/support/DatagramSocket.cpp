/*
 * Wraps one IPv4 UDP socket that is bound on construction and closed on destruction. The
 * constructor leaves fd_ at -1 if any step fails, and IsOpen reports that.
 */
#include "support/DatagramSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

DatagramSocket::DatagramSocket(const char* address, int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &local.sin_addr);
    socklen_t length = sizeof local;
    // getsockname overwrites local with the address really bound, which is how port 0 turns into
    // the number the kernel picked.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Close();
        return;
    }
    port_ = ntohs(local.sin_port);
}

DatagramSocket::~DatagramSocket() {
    Close();
}

bool DatagramSocket::SendTo(const char* host, int port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &to.sin_addr);
    // True only when the whole datagram was accepted for sending; that says nothing about its
    // arrival.
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

std::optional<std::vector<uint8_t>> DatagramSocket::Receive(int timeoutMs) const {
    pollfd fd{fd_, POLLIN, 0};
    // A timeout and a poll error both come back as no datagram.
    if (poll(&fd, 1, timeoutMs) <= 0) {
        return std::nullopt;
    }
    // A datagram longer than 4096 bytes is cut to that length, while an empty one gives an empty
    // vector, distinct from nullopt.
    std::vector<uint8_t> bytes(4096);
    const ssize_t n = recv(fd_, bytes.data(), bytes.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

void DatagramSocket::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int FreeUdpPort() {
    // The probe lets go of the port on return, so another socket can take it before the caller
    // binds.
    const DatagramSocket probe("127.0.0.1");
    return probe.Port();
}

}  // namespace quorvane::test
