#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Text that came from a device, as it may be shown on a terminal, in a list or in the log:
// every control character (C0, DEL, and C1 whether a lone byte or a UTF-8 sequence) becomes a
// visible "\xHH" escape of its bytes, so that a device can neither start a new status line nor
// steer the terminal. Other bytes, and well-formed UTF-8, stay as they are. Only for showing:
// comparisons (matching models against files) take the raw bytes.
std::string ShownText(std::string_view text);

}  // namespace quorvane
