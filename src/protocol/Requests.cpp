/*
 * Assembles the request frames byte by byte. Each Build function starts a FrameBuilder with a
 * type, chains the body fields in wire order and ends with Finish, which must come last because
 * the checksum covers all that precedes it.
 */
#include "protocol/Requests.h"

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"

namespace quorvane {

FrameBuilder::FrameBuilder(uint8_t type) : frame_{kMagic0, kMagic1, type} {}

FrameBuilder& FrameBuilder::Add(uint8_t byte) {
    frame_.push_back(byte);
    return *this;
}

FrameBuilder& FrameBuilder::Add(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        frame_.push_back(bytes[i]);
    }
    return *this;
}

// A null text gives a field of zeros. A text of width bytes or more is cut and leaves no NUL in
// the field, so a reader must go by the width.
FrameBuilder& FrameBuilder::AddText(const char* text, int width) {
    int i = 0;
    for (; text != nullptr && i < width && text[i] != '\0'; ++i) {
        frame_.push_back(static_cast<uint8_t>(text[i]));
    }
    for (; i < width; ++i) {
        frame_.push_back(0);
    }
    return *this;
}

// Exactly two characters are read, with no check for null or for a shorter string.
FrameBuilder& FrameBuilder::AddCode(const char* code) {
    frame_.push_back(static_cast<uint8_t>(code[0]));
    frame_.push_back(static_cast<uint8_t>(code[1]));
    return *this;
}

// The frame is moved out, so a builder serves for one frame. For Enumerate the bytes 51 56 FF 45
// 4E add up to 0x239, and 0x39 is appended as the sixth byte.
Frame FrameBuilder::Finish() {
    frame_.push_back(Checksum(frame_.data(), static_cast<int>(frame_.size())));
    return std::move(frame_);
}

Frame BuildEnumerateRequest() { return FrameBuilder(REQ_ENUMERATE).AddCode("EN").Finish(); }

Frame BuildChooseMasterRequest(const char* deviceName) {
    return FrameBuilder(REQ_CHOOSE_MASTER).AddText(deviceName, kDeviceNameWidth).Finish();
}

Frame BuildSetIpRequest(const uint8_t address[4], const char* deviceName) {
    return FrameBuilder(REQ_SET_IP).Add(address, 4).AddText(deviceName, kDeviceNameWidth).Finish();
}

Frame BuildGetModuleIdsRequest(uint8_t sequence) {
    return FrameBuilder(REQ_GET_MODULE_IDS).Add(sequence).AddCode("MI").Finish();
}

Frame BuildGetDeviceInfoRequest(const uint8_t* address, int addressLength) {
    return FrameBuilder(REQ_GET_DEVICE_INFO).Add(address, addressLength).AddCode("DI").Finish();
}

// The address field is filled with 0xFF bytes instead of one device's address, but keeps the
// link's address length so that the command code stays at its usual offset.
Frame BuildGetWarningRequest(int addressLength) {
    FrameBuilder builder(REQ_GET_WARNING);
    for (int i = 0; i < addressLength; ++i) {
        builder.Add(0xFF);
    }
    return builder.AddCode("WM").Finish();
}

Frame BuildGetNotifyRequest(const uint8_t* address, int addressLength, uint8_t sequence) {
    return FrameBuilder(REQ_GET_NOTIFY)
        .Add(address, addressLength)
        .Add(sequence)
        .AddCode("NM")
        .Finish();
}

Frame BuildGetDelayNotifyRequest(const uint8_t* address, int addressLength) {
    return FrameBuilder(REQ_GET_DELAY_NOTIFY).Add(address, addressLength).AddCode("DM").Finish();
}

}  // namespace quorvane
