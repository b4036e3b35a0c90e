#include "link/SerialLineSettings.h"

// termios2 and BOTHER come from the kernel's own headers, which cannot be combined with the C
// library's <termios.h>; this file therefore uses the ioctls alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "link/CSerialPort.h"

namespace quorvane {

namespace {

struct StandardRate {
    unsigned baud;
    tcflag_t code;
};

// Rates with a constant of their own go through it, so that drivers that look only at the
// constant still get them; every other rate is passed as a number with BOTHER.
constexpr StandardRate kStandardRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

tcflag_t RateCode(unsigned baud) {
    for (const StandardRate& rate : kStandardRates) {
        if (rate.baud == baud) {
            return rate.code;
        }
    }
    return BOTHER;
}

bool ValidRequest(unsigned baud, int parity, int stopBits, int byteSize) {
    return baud > 0 && parity >= PARITY_NONE && parity <= PARITY_SPACE &&
           stopBits >= STOPBITS_ONE && stopBits <= STOPBITS_TWO && byteSize >= 5 && byteSize <= 8;
}

tcflag_t SizeFlag(int byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(int parity) {
    switch (parity) {
        case PARITY_ODD:
            return PARENB | PARODD;
        case PARITY_EVEN:
            return PARENB;
        case PARITY_MARK:
            return PARENB | CMSPAR | PARODD;
        case PARITY_SPACE:
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

// Changes t into the requested raw line, leaving the flags that the request does not concern
// as the driver reported them.
void Compose(termios2* t, unsigned baud, int parity, int stopBits, int byteSize) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IUCLC | IXON | IXOFF | IXANY | IMAXBEL | INPCK);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    const tcflag_t code = RateCode(baud);
    t->c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD |
                                         CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= code | (code << IBSHIFT);
    t->c_ispeed = baud;
    t->c_ospeed = baud;
    t->c_cflag |= SizeFlag(byteSize) | ParityFlags(parity) | CLOCAL | CREAD;
    // Linux has no 1.5 stop bits; the caller tells the user that two are used.
    if (stopBits != STOPBITS_ONE) {
        t->c_cflag |= CSTOPB;
    }
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

int DataBits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

LineSettings Decode(const termios2& t) {
    LineSettings s;
    s.inputBaud = t.c_ispeed;
    s.outputBaud = t.c_ospeed;
    s.parityEnabled = (t.c_cflag & PARENB) != 0;
    s.oddParity = (t.c_cflag & PARODD) != 0;
    s.stickParity = (t.c_cflag & CMSPAR) != 0;
    s.dataBits = DataBits(t.c_cflag);
    s.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    s.hardwareFlowControl = (t.c_cflag & CRTSCTS) != 0;
    s.softwareFlowControl = (t.c_iflag & (IXON | IXOFF | IXANY)) != 0;
    s.ignoresModemLines = (t.c_cflag & CLOCAL) != 0;
    s.receiverEnabled = (t.c_cflag & CREAD) != 0;
    s.raw =
        (t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
        (t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | INPCK)) ==
            0;
    s.minBytes = t.c_cc[VMIN];
    s.interByteTime = t.c_cc[VTIME];
    return s;
}

}  // namespace

bool ApplyLineSettings(int fd, unsigned baud, int parity, int stopBits, int byteSize) {
    if (!ValidRequest(baud, parity, stopBits, byteSize)) {
        return false;
    }
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    Compose(&t, baud, parity, stopBits, byteSize);
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool ReadLineSettings(int fd, LineSettings* out) {
    termios2 t{};
    if (out == nullptr || ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    *out = Decode(t);
    return true;
}

bool RequestedLineSettings(unsigned baud, int parity, int stopBits, int byteSize,
                           LineSettings* out) {
    if (out == nullptr || !ValidRequest(baud, parity, stopBits, byteSize)) {
        return false;
    }
    // Start from a cooked line with every flag the request must clear set, so that a flag left
    // standing shows.
    termios2 t{};
    t.c_iflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                IXANY | IMAXBEL | INPCK;
    t.c_oflag = OPOST;
    t.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    t.c_cflag = B38400 | CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    Compose(&t, baud, parity, stopBits, byteSize);
    *out = Decode(t);
    return true;
}

}  // namespace quorvane
