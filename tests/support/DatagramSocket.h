#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::test {

// A plain UDP socket bound to a loopback address: plays a device, listens where the code under
// test sends, or holds a port.
class DatagramSocket {
public:
    // Binds address:port; port 0 takes a free one. A socket that cannot be bound is not open.
    explicit DatagramSocket(const char* address, int port = 0);
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The bound port; 0 when the socket is not open.
    int Port() const { return port_; }

    bool SendTo(const char* host, int port, const std::vector<uint8_t>& bytes) const;
    // The next datagram within timeoutMs, or nothing.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs) const;

private:
    void Close();

    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nobody in this network namespace holds at the moment, or 0. Tests
// that broadcast take one of their own: the suite runs tests in parallel in one namespace, and
// a broadcast reaches every socket on its port.
int FreeUdpPort();

}  // namespace quorvane::test
