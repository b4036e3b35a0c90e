#pragma once

#include <cstdint>

#include "discovery/DeviceEntry.h"
#include "platform/FixedTable.h"

namespace quorvane {

// Row states of a match entry, which the match lists colour. The upgrade job replaces
// RowMatched by a result and sets RowBusy while it works on the entry.
inline constexpr uint32_t RowMatched = 1;
inline constexpr uint32_t RowSucceeded = 2;
inline constexpr uint32_t RowFailed = 4;
inline constexpr uint32_t RowBusy = 8;

// The selected mark of a module: a bit of ModuleInfo::matchState beside its pairing state
// (0 free, 1 paired), so that pairing a module (matchState = 1) also clears its mark.
inline constexpr int ModuleSelectedMark = 0x80;

// One file/module pair. Entries stay in the order they were made, which is the order the
// match list shows them in.
struct MatchEntry {
    int32_t fileIndex = -1;    // index in the session's file table
    int32_t moduleIndex = -1;  // index in the session's module table
    uint32_t state = 0;        // row state bits above
};

using MatchTable = FixedTable<MatchEntry, kTableCapacity>;

}  // namespace quorvane
