#pragma once

#include <ctime>
#include <string>

namespace quorvane {

// A moment of the local clock, broken down: month 1-12, day 1-31, dayOfWeek 0 (Sunday) to 6.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;
};

// The current local time, to the millisecond.
LocalTime GetLocalTime();
// The local time of a calendar time (millisecond 0); all fields 0 when it cannot be broken down.
LocalTime ToLocalTime(time_t when);
// The date as eight digits, year first: 2026-03-07 gives "20260307".
std::string FormatDateYYYYMMDD(const LocalTime& time);

}  // namespace quorvane
