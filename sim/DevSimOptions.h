#pragma once

#include "platform/OptionTable.h"

namespace quorvane {

// The options of quorvane-devsim, by the key of their table entry.
enum DevSimOption {
    kDevSimConfig,
    kDevSimSerial,
    kDevSimUdp,
    kDevSimAddress,
    kDevSimPort,
    kDevSimPrintPath,
    kDevSimLog,
    kDevSimVerbose,
    kDevSimExpect,
    kDevSimMakeUfd,
    kDevSimUfdBlock,
    kDevSimUfdCode,
    kDevSimFaultSeed,
    kDevSimVersion,
    kDevSimHelp,
};

// What quorvane-devsim's --help and manual page say; the same table parses its options.
const ProgramDoc& DevSimProgramDoc();

}  // namespace quorvane
