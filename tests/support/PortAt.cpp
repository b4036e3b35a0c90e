/*
 * Finds ports by zero-based index, so index 0 looks up COM1, and opens or probes the entry found.
 */
#include "support/PortAt.h"

#include <string>

#include "link/PortEnumeration.h"
#include "link/SerialLine.h"

namespace quorvane::test {

PortEntry PortAt(int index) {
    return index < 0 ? PortEntry{} : PortByName("COM" + std::to_string(index + 1));
}

bool OpenPortAt(CSerialPort& port, int index, int baudRate, int parity, int stopBits,
                int byteSize) {
    // The line takes the byte size before parity and stop bits, unlike this function's parameters.
    return port.Open(PortAt(index), SerialLine{baudRate, byteSize, parity, stopBits});
}

int IsPortAtFree(int index) {
    const PortEntry port = PortAt(index);
    // Without a path there is nothing to probe, so the port counts as not free.
    if (port.path.empty()) {
        return 0;
    }
    PortProblem why;
    return CheckPortFree(port.path, &why) ? 1 : 0;
}

}  // namespace quorvane::test
