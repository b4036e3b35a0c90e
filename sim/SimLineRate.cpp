#include "sim/SimLineRate.h"

// The kernel's own termios layout carries the output rate as a number, arbitrary rates
// included; the C library's termios would only give a speed code. The two cannot be included
// together, hence this file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quorvane {

double LineCharactersPerSecond(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0 || settings.c_ospeed == 0) {
        return 0.0;
    }
    int bits = 1;  // start bit
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            bits += 5;
            break;
        case CS6:
            bits += 6;
            break;
        case CS7:
            bits += 7;
            break;
        default:
            bits += 8;
            break;
    }
    bits += (settings.c_cflag & PARENB) != 0 ? 1 : 0;
    bits += (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return static_cast<double>(settings.c_ospeed) / bits;
}

}  // namespace quorvane
