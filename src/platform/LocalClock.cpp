/*
 * Reads the system's real-time clock and breaks it down into local calendar fields, adding the
 * milliseconds that a time_t cannot carry.
 */
#include "platform/LocalClock.h"

#include <cstdio>

namespace quorvane {

LocalTime GetLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LocalTime time = ToLocalTime(now.tv_sec);
    // Cut off, not rounded: 999,999,999 ns gives 999, so the field stays below 1000.
    time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}

LocalTime ToLocalTime(time_t when) {
    // localtime_r alone reads the zone only once per process; the clock should follow a change.
    tzset();
    tm broken{};
    LocalTime time;
    if (localtime_r(&when, &broken) == nullptr) {
        return time;
    }
    // tm counts years from 1900 and months from 0: 126 and 2 become 2026 and 3.
    time.year = broken.tm_year + 1900;
    time.month = broken.tm_mon + 1;
    time.day = broken.tm_mday;
    time.hour = broken.tm_hour;
    time.minute = broken.tm_min;
    time.second = broken.tm_sec;
    time.dayOfWeek = broken.tm_wday;
    return time;
}

std::string FormatDateYYYYMMDD(const LocalTime& time) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", time.year, time.month, time.day);
    return text;
}

}  // namespace quorvane
