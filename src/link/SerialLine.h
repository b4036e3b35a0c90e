#pragma once

namespace quorvane {

// How a serial line is set: the worksheet's choices as the port opens them. Parity and stop
// bits take the codes of SerialParity and SerialStopBits.
struct SerialLine {
    int baudRate = 0;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 0;
};

}  // namespace quorvane
