#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "link/PortEntry.h"
#include "link/PortProblem.h"
#include "link/SerialLine.h"
#include "link/SerialPortLock.h"

namespace quorvane {

// Line codings, as the dialogs translate their choices.
enum SerialParity {
    PARITY_NONE = 0,
    PARITY_ODD = 1,
    PARITY_EVEN = 2,
    PARITY_MARK = 3,
    PARITY_SPACE = 4
};
enum SerialStopBits { STOPBITS_ONE = 0, STOPBITS_ONE_AND_HALF = 1, STOPBITS_TWO = 2 };

// One serial port "COMn" on termios: exclusive, raw, configured line, and a reader thread that
// hands every chunk it reads to OnReceive.
class CSerialPort {
public:
    CSerialPort() = default;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    // Closes the port if it is open. A derived class whose OnReceive uses its own members must
    // Close in its own destructor.
    virtual ~CSerialPort();

    // Opens the device of port exclusively and configures line; true when open and configured,
    // false when the port is absent (no path: not in the port list), busy or refuses the
    // settings. An open port is closed first. The port list is not read again.
    virtual bool Open(const PortEntry& port, const SerialLine& line);
    // Hands count bytes to the driver; false when it refused them at once.
    bool Write(const uint8_t* bytes, int count);
    // Stops the reader thread (within about 110 ms) and releases the port.
    void Close();
    bool IsOpen() const { return isOpen_.load(); }

    // A note about the last successful Open to show the user, empty when there is none (1.5
    // stop bits, which Linux lacks, are opened as 2).
    const std::string& OpenNote() const { return openNote_; }
    // After a refused Open, the status line that says why (no such device, busy with another
    // program, which when its lock file tells, permission denied and how to get access, ...);
    // empty otherwise.
    const std::string& OpenFailureHint() const { return openFailureHint_; }
    // The device path of the open port (empty when closed).
    const std::string& DevicePath() const { return devicePath_; }

protected:
    // Called on the reader thread for every chunk read; the base does nothing.
    virtual void OnReceive(const uint8_t* bytes, int count);
    // Called on the reader thread when the line has been silent for a read slice, or for
    // SilenceGapMs when that is shorter; the base does nothing.
    virtual void OnIdle();
    // On the reader thread: how many ms of silence end what is being received (a frame cut
    // short), or -1 while nothing is; the base never waits for anything.
    virtual int SilenceGapMs();

private:
    void ReaderLoop();
    // Ends a refused Open: gives the lock file back and keeps the reason.
    bool Refuse(const PortProblem& problem);

    int fd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> keepReading_{false};
    std::atomic<bool> readerStopped_{true};
    std::atomic<bool> isOpen_{false};
    uint8_t readBuffer_[2048] = {};
    int lastReadCount_ = 0;
    std::thread reader_;
    std::string openNote_;
    std::string openFailureHint_;
    std::string devicePath_;
    SerialPortLock lock_;
};

}  // namespace quorvane
