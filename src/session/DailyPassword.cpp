#include "session/DailyPassword.h"

#include <cstdio>
#include <cstring>

// The site's prefix comes from the build (QUORVANE_PASSWORD_PREFIX in CMake), for this file only.
#ifndef QUORVANE_PASSWORD_PREFIX
#error "QUORVANE_PASSWORD_PREFIX must be defined by the build"
#endif

namespace quorvane {

namespace {

constexpr char kPrefix[] = QUORVANE_PASSWORD_PREFIX;
static_assert(sizeof kPrefix == 5, "the password prefix has four characters");

bool IsValidDate(const LocalTime& date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= 31;
}

}  // namespace

bool DailyPassword::Matches(const std::string& typed) const {
    const LocalTime today = clock_();
    if (!IsValidDate(today)) {
        return false;
    }
    char expected[DailyPassword::kLength + 1];
    std::snprintf(expected, sizeof expected, "%s%04d%02d%02d", kPrefix, today.year, today.month,
                  today.day);
    const bool equal = typed.size() == kLength && std::memcmp(typed.data(), expected, kLength) == 0;
    // The expected password must not linger in memory that is later reused.
    explicit_bzero(expected, sizeof expected);
    return equal;
}

}  // namespace quorvane
