// quorvane-bench-responder: the peer of the transfer benchmark's plain request/reply loop. It
// does a device's share of the work for each Upgrade Code request (check the frame, store the
// block, build the reply with the protocol's own builder) from a process of its own, with
// blocking sockets and nothing else, so that the loop it answers is the fastest exchange of
// the same datagrams that this machine allows.
//
//   quorvane-bench-responder ADDRESS ADDRESS_LENGTH
//
// Prints "ADDRESS:PORT" once it listens, then answers until SIGTERM or until nothing has come
// for ten seconds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"

namespace {

constexpr int kAddressOffset = 3;
// A bound on the image kept, so that a stray packet number cannot grow it without limit.
constexpr size_t kMaxImageBytes = size_t{64} << 20;

int Serve(const char* address, int addressLength) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    timeval idle{10, 0};
    socklen_t length = sizeof own;
    if (fd < 0 || inet_pton(AF_INET, address, &own.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle) != 0) {
        std::fprintf(stderr, "quorvane-bench-responder: %s: %s\n", address, std::strerror(errno));
        return 1;
    }
    std::printf("%s:%d\n", address, ntohs(own.sin_port));
    std::fflush(stdout);
    std::vector<uint8_t> request(4096 + 64);
    std::vector<uint8_t> image;
    const int L = addressLength;
    while (true) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, request.data(), request.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) {
            break;
        }
        const int size = static_cast<int>(got);
        if (size <= L + 6 || request[0] != quorvane::kMagic0 || request[1] != quorvane::kMagic1 ||
            request[2] != quorvane::REQ_UPGRADE_CODE ||
            !quorvane::FrameChecksumOk(request.data(), size)) {
            continue;
        }
        const int at = kAddressOffset + L;
        const size_t packet = static_cast<size_t>((request[at] << 8) | request[at + 1]);
        const auto block = static_cast<size_t>(size - L - 6);
        if ((packet + 1) * block <= kMaxImageBytes) {
            if (image.size() < (packet + 1) * block) {
                image.resize((packet + 1) * block);
            }
            std::memcpy(image.data() + packet * block, request.data() + at + 2, block);
        }
        const quorvane::Frame reply = quorvane::FrameBuilder(quorvane::RPL_UPGRADE_CODE)
                                          .Add(request.data() + kAddressOffset, L)
                                          .Add(request[at])
                                          .Add(request[at + 1])
                                          .Add(0)
                                          .Finish();
        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int addressLength = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc != 3 || addressLength < 1 || addressLength > 6) {
        std::fprintf(stderr, "Usage: quorvane-bench-responder ADDRESS ADDRESS_LENGTH\n");
        return 64;
    }
    return Serve(argv[1], addressLength);
}
