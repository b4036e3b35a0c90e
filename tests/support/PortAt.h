#pragma once

#include "link/CSerialPort.h"
#include "link/PortEntry.h"

namespace quorvane::test {

// Ports by their zero-based index in the port list ("COM<index+1>"), as the tests name the
// pseudo-terminals they list through QUORVANE_PORTS; the product names a port by its entry.

// The entry of COM<index+1>; for a negative index one without a name, which every open refuses.
PortEntry PortAt(int index);
// Opens that port with the line given as the worksheet gives it.
bool OpenPortAt(CSerialPort& port, int index, int baudRate, int parity, int stopBits, int byteSize);
// 1 when that port can be opened exclusively right now, else 0.
int IsPortAtFree(int index);

}  // namespace quorvane::test
