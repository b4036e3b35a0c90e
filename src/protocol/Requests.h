#pragma once

#include <cstdint>
#include <vector>

namespace quorvane {

using Frame = std::vector<uint8_t>;

// Builds one frame: magic, type, body, then the checksum of everything before it.
class FrameBuilder {
public:
    explicit FrameBuilder(uint8_t type);
    FrameBuilder& Add(uint8_t byte);
    FrameBuilder& Add(const uint8_t* bytes, int count);
    // A fixed-width text field: the text's bytes up to width (or its NUL), then NUL padding.
    FrameBuilder& AddText(const char* text, int width);
    // A two-letter command code ("EN", "MI", ...).
    FrameBuilder& AddCode(const char* code);
    // Appends the checksum and hands over the frame.
    Frame Finish();

private:
    Frame frame_;
};

Frame BuildEnumerateRequest();
Frame BuildChooseMasterRequest(const char* deviceName);
// address holds the four bytes of the IPv4 address in network order.
Frame BuildSetIpRequest(const uint8_t address[4], const char* deviceName);
Frame BuildGetModuleIdsRequest(uint8_t sequence);
Frame BuildGetDeviceInfoRequest(const uint8_t* address, int addressLength);
Frame BuildGetWarningRequest(int addressLength);
Frame BuildGetNotifyRequest(const uint8_t* address, int addressLength, uint8_t sequence);
Frame BuildGetDelayNotifyRequest(const uint8_t* address, int addressLength);

}  // namespace quorvane
