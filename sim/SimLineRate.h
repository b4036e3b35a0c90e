#pragma once

namespace quorvane {

// Characters per second that the serial line behind terminal fd carries with the settings the
// other side gave it (start bit, data bits, parity, stop bits at its output rate); 0 when the
// settings cannot be read or give no rate.
double LineCharactersPerSecond(int fd);

}  // namespace quorvane
