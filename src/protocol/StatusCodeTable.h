#pragma once

#include <cstdint>

namespace quorvane {

enum class StatusClass { Warning, Recoverable, NonRecoverable };

struct StatusCodeRow {
    uint8_t status;
    StatusClass statusClass;
    int messageId;  // string-table number of the message shown for the status
};

inline constexpr uint8_t STATUS_OK = 0x00;

// The eight status codes that have a message, in lookup order.
extern const StatusCodeRow StatusCodeTable[8];

// The row of status, or nullptr for a code without a message.
const StatusCodeRow* LookupStatusCode(uint8_t status);

}  // namespace quorvane
