#pragma once

#include "cli/Console.h"
#include "session/CUpgradeSession.h"

namespace quorvane {

// When a module's upgrade begins: tells the progress bar the size of the file paired with it,
// so that the transfer shows bytes and a rate in bytes.
void ShowTransferSize(Console& console, CUpgradeSession& session, int module);

}  // namespace quorvane
