#pragma once

#include "discovery/DeviceEntry.h"
#include "discovery/ModuleAddress.h"
#include "discovery/ModuleInfo.h"
#include "platform/FixedTable.h"

namespace quorvane {

// The session's discovery tables, filled by the device search.
using DeviceTable = FixedTable<DeviceEntry, kTableCapacity>;
using ModuleAddressTable = FixedTable<ModuleAddress, kTableCapacity>;
using ModuleTable = FixedTable<ModuleInfo, kTableCapacity>;

}  // namespace quorvane
