#pragma once

#include <memory>
#include <string>

#include "link/CSerialLink.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "support/PtyPair.h"

namespace quorvane::test {

// A simulated device served on a pseudo-terminal of its own and, when asked, the utility's
// serial link open on it as COM1. The steps fail the test with a fatal failure; call them
// under ASSERT_NO_FATAL_FAILURE.
class SimSerialRig {
public:
    // Parses description (the simulator's configuration text) and starts serving the device.
    void StartDevice(const std::string& description);
    // Lists the device's terminal as COM1 (QUORVANE_PORTS, for the life of the rig) and opens
    // the serial link on it with 8 data bits, no parity and one stop bit, filing its replies
    // in Area(). Only after StartDevice.
    void OpenLink(int baudRate = 38400, int addressLength = kMaxAddressLength);
    // StartDevice, then OpenLink.
    void Serve(const std::string& description, int baudRate = 38400,
               int addressLength = kMaxAddressLength);

    SimDevice& Device() { return *device_; }
    SimSerialEndpoint& Endpoint() { return *endpoint_; }
    CSerialLink& Link() { return *link_; }
    ReplyArea& Area() { return area_; }

private:
    // Declared in this order so that the link closes before the simulator stops and the area
    // outlives both.
    ReplyArea area_;
    std::unique_ptr<SimDevice> device_;
    std::unique_ptr<SimSerialEndpoint> endpoint_;
    std::unique_ptr<ScopedPortsEnv> ports_;
    std::unique_ptr<CSerialLink> link_;
};

}  // namespace quorvane::test
