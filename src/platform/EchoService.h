#pragma once

#include <cstdint>

namespace quorvane {

// The host's ICMP echo, as address assignment needs it: open, ask one address, close. The host
// implementation is IcmpEcho; tests script their own.
class EchoService {
public:
    virtual ~EchoService() = default;

    // Makes the service ready; false when it cannot, with the system's error in LastError().
    virtual bool Open() = 0;
    // Sends one echo request to the address (network byte order) and waits at most timeoutMs
    // for its reply; true when it came. Also false when the service is not open.
    virtual bool Echo(uint32_t addressNetOrder, int timeoutMs) = 0;
    // Releases the service; harmless when it is not open.
    virtual void Close() = 0;
    // The errno of the last failed Open.
    virtual int LastError() const = 0;
};

}  // namespace quorvane
