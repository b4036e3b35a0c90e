/*
 * Maps a device status byte to its severity and message number by a linear search of a constant
 * table.
 */
#include "protocol/StatusCodeTable.h"

namespace quorvane {

const StatusCodeRow StatusCodeTable[8] = {
    {0x10, StatusClass::Warning, 4614},        {0x20, StatusClass::Recoverable, 4615},
    {0x21, StatusClass::Recoverable, 4608},    {0x22, StatusClass::Recoverable, 4609},
    {0x40, StatusClass::NonRecoverable, 4616}, {0x41, StatusClass::NonRecoverable, 4610},
    {0x42, StatusClass::NonRecoverable, 4611}, {0x43, StatusClass::NonRecoverable, 4612},
};

// STATUS_OK has no row either, so nullptr alone does not mean an unknown code. The pointer refers
// to the static table and must not be freed.
const StatusCodeRow* LookupStatusCode(uint8_t status) {
    for (const StatusCodeRow& row : StatusCodeTable) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace quorvane
