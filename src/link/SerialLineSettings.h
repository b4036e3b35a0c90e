#pragma once

namespace quorvane {

// The line of a terminal as the kernel reports it, decoded from its termios2 flags. Parity is
// kept as the three flags because a pseudo-terminal drops "enabled" but keeps the other two:
// odd = enabled + odd, even = enabled, mark = enabled + stick + odd, space = enabled + stick.
struct LineSettings {
    unsigned inputBaud = 0;
    unsigned outputBaud = 0;
    bool parityEnabled = false;
    bool oddParity = false;
    bool stickParity = false;
    int dataBits = 0;
    bool twoStopBits = false;
    bool hardwareFlowControl = false;  // CRTSCTS
    bool softwareFlowControl = false;  // any of IXON, IXOFF, IXANY
    bool ignoresModemLines = false;    // CLOCAL
    bool receiverEnabled = false;      // CREAD
    // No canonical input, echo, signals, input translation or output processing.
    bool raw = false;
    int minBytes = -1;       // VMIN
    int interByteTime = -1;  // VTIME
};

// Sets the line of the open terminal fd: the baud rate (any rate, through BOTHER where no
// standard constant exists), parity 0-4 (none, odd, even, mark, space), stop bits 0-2 (one,
// one and a half opened as two, two), 5 to 8 data bits, raw mode, no flow control, CLOCAL and
// CREAD, VMIN 0 and VTIME 0. False when an argument is out of range or the device refuses.
bool ApplyLineSettings(int fd, unsigned baud, int parity, int stopBits, int byteSize);

// Reads the line of the open terminal fd into out; false when fd is no terminal.
bool ReadLineSettings(int fd, LineSettings* out);

// The line that ApplyLineSettings asks the kernel for, decoded as ReadLineSettings decodes a
// device's; lets the request be checked apart from a device that drops what it cannot do (a
// pseudo-terminal keeps neither the data bits nor parity enable). False on a bad argument.
bool RequestedLineSettings(unsigned baud, int parity, int stopBits, int byteSize,
                           LineSettings* out);

}  // namespace quorvane
