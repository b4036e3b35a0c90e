#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Requests.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimWakeup.h"

namespace quorvane {

// The datagram side of a simulated device: it hears the limited broadcasts at the device port
// and the datagrams sent to its own address, lets the device answer them and sends the answers
// from its own address and the device port, late when the script says so. Several endpoints
// (one per device) share a port: each of them hears every broadcast.
//
// How, on Linux: the broadcast socket is bound to 255.255.255.255:port with SO_REUSEADDR, which
// every device's broadcast socket sets, so the kernel hands each of them a copy of a datagram
// to the limited broadcast address (a socket bound to a specific address only receives
// datagrams addressed to it) and never a unicast. The unicast socket is bound to the device's
// own address and the port without SO_REUSEADDR: it receives the datagrams addressed to the
// device, its answers carry that address and port as their source, and two devices given the
// same address refuse to start instead of splitting one address's traffic. A socket bound to
// 0.0.0.0 would hear unicasts meant for nobody (or for another device) and answer from the
// interface's first address, so none is used. Inside a network namespace with only lo up, a
// datagram to 255.255.255.255 from a socket bound to 127.0.0.1 reaches the broadcast sockets;
// on a veth pair the same holds for the address of the veth's end.
//
// Answers leave, as devices in the field send them, from a third socket on the device's
// address with a port of the system's choice, unless the description asks for the device port;
// a device of network mode 1 answers by broadcast to the asker's port until it is given an
// address, unless the description says otherwise. A forger the description names answers from
// a socket of its own.
//
// The device's network mode (bits 0-1 of net_flags) decides what it listens to: 0 (and the
// unnamed 3) broadcasts and unicasts; 1 broadcasts only, until a Set IP Address request gives
// it an address, then unicasts to that address too; 2 broadcasts only. A unicast the mode does
// not take is counted and not answered. A new address is taken silently, as many devices do, so
// the PC learns it only by asking; with announce_address the device sends a gratuitous ARP.
class SimUdpEndpoint {
public:
    static constexpr int kDefaultPort = 20822;
    // Longest datagram read; longer requests are cut and then refused by the device.
    static constexpr int kMaxDatagram = 65536;

    using Trace = SimSerialEndpoint::Trace;
    // Called on the endpoint's thread after the device has accepted a new address, just before
    // its answer goes out (from the old address) and the unicast socket moves to the new one.
    // On a veth of a test's own namespace the address must exist on the interface: the test
    // adds it here.
    using AddressChanged = std::function<void(const std::string& from, const std::string& to)>;
    // Called on the endpoint's thread with every answer before it goes out; it may change the
    // frame (cut it short, say) or empty it, which sends nothing.
    using ReplyFilter = std::function<void(const Frame& request, Frame* reply)>;
    // A line about what the device did beyond answering (an address taken or refused).
    using Note = std::function<void(const std::string& text)>;

    // address: the device's own dotted IPv4 address (on loopback any 127.x.y.z); port: the
    // device port, shared by the broadcast and the unicast socket.
    SimUdpEndpoint(SimDevice* device, std::string address, int port = kDefaultPort);
    ~SimUdpEndpoint();
    SimUdpEndpoint(const SimUdpEndpoint&) = delete;
    SimUdpEndpoint& operator=(const SimUdpEndpoint&) = delete;

    // The hooks; only before Start.
    void SetTrace(Trace trace) { trace_ = std::move(trace); }
    void SetAddressChanged(AddressChanged hook) { addressChanged_ = std::move(hook); }
    void SetReplyFilter(ReplyFilter filter) { replyFilter_ = std::move(filter); }
    void SetNote(Note note) { note_ = std::move(note); }

    // Binds both sockets and starts serving. False, with the reason in error, when the address
    // or port is not one, a socket cannot be bound, or the endpoint already runs.
    bool Start(std::string* error);
    // Stops serving and closes the sockets; answers still waiting for their time are dropped.
    // Returns within a poll slice. Harmless when stopped.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

    // The device's current address: the one given at construction (where every Start begins)
    // until it takes another.
    std::string Address() const;
    int Port() const { return port_; }
    // The port answers leave from while running: the device port, or the system's choice.
    int AnswerPort() const { return answerPort_.load(); }
    // Unicasts not answered because the device's network mode does not take them.
    size_t IgnoredCount() const { return ignored_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        Frame request;
        Frame reply;
        sockaddr_in to{};
        bool broadcast = false;   // to 255.255.255.255 at the asker's port
        std::string takeAddress;  // the address this answer moves the device to
    };
    // The sockets a device at one address uses; -1 where there is none.
    struct AddressSockets {
        int unicast = -1;
        int send = -1;  // answers; -1: the unicast socket sends them
    };

    void Run();
    void Serve(int fd, bool broadcast, Clock::time_point now);
    bool TakesUnicast() const;
    bool AnswersByBroadcast() const;
    AddressSockets BindAddress(const std::string& address, std::string* error) const;
    void Forge(const Frame& request, const sockaddr_in& to);
    void Answer(const Frame& request, const sockaddr_in& from, Clock::time_point now);
    void SendDue(Clock::time_point now);
    // The first half of a move: the hook, and the sockets bound to address; unicast -1 (with a
    // note) when the device stays where it is.
    AddressSockets PrepareMove(const std::string& address);
    // The second half, once the answer is out: the sockets replace the old ones.
    void CompleteMove(AddressSockets sockets, const std::string& address);
    void CloseAll();

    SimDevice* device_;
    const std::string initialAddress_;
    const int port_;
    Trace trace_;
    AddressChanged addressChanged_;
    ReplyFilter replyFilter_;
    Note note_;

    mutable std::mutex addressLock_;
    std::string address_;
    std::atomic<size_t> ignored_{0};
    std::atomic<int> answerPort_{0};

    int broadcastFd_ = -1;
    // Replaced only by the endpoint's thread while it runs.
    AddressSockets own_;
    int spoofFd_ = -1;
    SimWakeup wakeup_;
    std::thread thread_;

    // Owned by the endpoint's thread.
    std::vector<Pending> pending_;
    bool assigned_ = false;
    std::vector<uint8_t> buffer_;
};

}  // namespace quorvane
