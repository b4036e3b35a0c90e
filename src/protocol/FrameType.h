#pragma once

#include <cstdint>

namespace quorvane {

// Frame type bytes. Requests have bit 7 set; the reply to a request is its type with bit 7
// cleared.
enum FrameType : uint8_t {
    REQ_ENUMERATE = 0xFF,
    REQ_CHOOSE_MASTER = 0x80,
    REQ_SET_IP = 0x81,
    REQ_GET_MODULE_IDS = 0x82,
    REQ_GET_DEVICE_INFO = 0x90,
    REQ_CONNECT = 0xA0,
    REQ_CONFIRM = 0xA1,
    REQ_UPGRADE_HEADER = 0xA2,
    REQ_UPGRADE_CODE = 0xA3,
    REQ_DISCONNECT = 0xA4,
    REQ_ALL_DONE = 0xA5,
    REQ_GET_WARNING = 0xB0,
    REQ_GET_NOTIFY = 0xB1,
    REQ_GET_DELAY_NOTIFY = 0xB2,

    RPL_STATUS = 0x00,
    RPL_SET_IP = 0x01,
    RPL_MODULE_IDS = 0x02,
    RPL_DEVICE_INFO = 0x10,
    RPL_CONNECT = 0x20,
    RPL_CONFIRM = 0x21,
    RPL_UPGRADE_HEADER = 0x22,
    RPL_UPGRADE_CODE = 0x23,
    RPL_DISCONNECT = 0x24,
    RPL_ALL_DONE = 0x25,
    RPL_WARNING = 0x30,
    RPL_NOTIFY = 0x31,
    RPL_DELAY_NOTIFY = 0x32,
    RPL_ENUMERATE = 0x7F,
};

inline constexpr uint8_t kMagic0 = 'Q';
inline constexpr uint8_t kMagic1 = 'V';
inline constexpr int kMaxAddressLength = 6;
// Width of the device name in Enumerate replies and in the requests that name a device.
inline constexpr int kDeviceNameWidth = 24;
inline constexpr int kEnumerateReplyLength = 32;

// True for a request type (bit 7 set).
constexpr bool IsRequestType(uint8_t type) { return (type & 0x80) != 0; }
// The reply type that answers a request type.
constexpr uint8_t ReplyTypeOf(uint8_t requestType) { return requestType & 0x7F; }

}  // namespace quorvane
