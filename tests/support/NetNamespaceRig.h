#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace quorvane {
class SimUdpEndpoint;
}

namespace quorvane::test {

// A real subnet for tests of the datagram link, echo requests and the ARP table. The rig makes
// two network namespaces of its own, held only by descriptors of this process: "pc" (where the
// code under test runs) and "dev" (the device side), joined by a veth pair, with 10.200.0.0/24
// existing only there. It refuses to run unless the process is already in a private namespace
// with nothing but lo, so no packet can ever reach a real network. When the descriptors close
// (at the end of each test, or when the process dies), the kernel removes the namespaces and
// the veth pair with them.

inline constexpr const char* kPcInterface = "qv-pc";
inline constexpr const char* kDevInterface = "qv-dev";
inline constexpr const char* kPcAddress = "10.200.0.1";
inline constexpr const char* kDevAddress = "10.200.0.2";

// The address in network byte order; a text that is none fails the test.
uint32_t Addr(const std::string& dotted);
std::string Dotted(uint32_t address);
// 10.200.0.<octet>.
std::string InSubnet(int octet);

// Writes a sysctl of the namespace the calling thread is in; false when it cannot.
bool WriteSysctl(const std::string& path, const std::string& value);

// A network namespace kept alive by a descriptor of this process only.
class NetNamespace {
public:
    NetNamespace() = default;
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // Makes the namespace; the calling thread stays where it was.
    bool Create(std::string* error);
    int Fd() const { return fd_; }
    // A path that names the namespace for the ip tool (its "netns" argument).
    std::string Path() const;
    // Whether the process pid (0: the calling thread) is in this namespace.
    bool Holds(int pid = 0) const;

private:
    int fd_ = -1;
};

// The calling thread in a namespace for the life of the object, then back where it was.
// Threads it starts meanwhile, and processes it forks, begin in that namespace.
class ScopedNamespace {
public:
    explicit ScopedNamespace(const NetNamespace& target);
    ~ScopedNamespace();
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;
    bool Entered() const { return entered_; }

private:
    int original_ = -1;
    bool entered_ = false;
};

// The fixture: "pc" at 10.200.0.1 on qv-pc, "dev" at 10.200.0.2 (and whatever a test adds) on
// qv-dev. The test body (the main thread) runs in "pc", with QUORVANE_LOCAL_ADDRESS unset so
// that the PC's address comes from its interfaces. It skips without root, without the ip tool,
// or outside a private namespace.
class NetNamespaceRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the ip tool in a namespace; a failure fails the test.
    void Run(const NetNamespace& where, const std::vector<std::string>& args);
    // Waits (bounded) until the interface is up and has its queue, so it sends what it is given.
    void WaitUntilRunning(const NetNamespace& where, const char* interface);
    // The device side answers at exactly these last octets (its own .2 included or not).
    void Occupy(const std::set<int>& octets);
    // Starts the endpoint's sockets and thread in "dev". Each address the device accepts is
    // added to the device's interface, while interfaceTakesAddress_ holds; the ip tool's
    // complaints are kept in ipFailures_ (read them once the endpoint has stopped).
    bool StartDevice(SimUdpEndpoint& endpoint, std::string* error);

    std::string tool_;
    NetNamespace pc_;
    NetNamespace dev_;
    std::optional<ScopedNamespace> inPc_;
    std::atomic<bool> interfaceTakesAddress_{true};
    std::vector<std::string> ipFailures_;  // written by an endpoint's thread before it stops
    ScopedEnv noConfiguredAddress_{"QUORVANE_LOCAL_ADDRESS", nullptr};
};

}  // namespace quorvane::test
