#pragma once

#include <cstddef>
#include <string>

#include "platform/LocalClock.h"

namespace quorvane {

// The password that guards the launcher. It changes every day: the site's four-character
// prefix (a build setting, see the README) followed by the local date as YYYYMMDD. The expected
// password is built for each check and never kept, shown or logged.
class DailyPassword {
public:
    using Clock = LocalTime (*)();

    static constexpr size_t kLength = 12;

    // clock gives the local date of each check (tests pass a fixed day).
    explicit DailyPassword(Clock clock = GetLocalTime) : clock_(clock) {}

    // True when typed equals today's password exactly: same length, same characters, letter
    // case and blanks included. False when the clock gives no valid date.
    bool Matches(const std::string& typed) const;

private:
    Clock clock_;
};

}  // namespace quorvane
