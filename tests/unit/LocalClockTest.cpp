#include "platform/LocalClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quorvane {
namespace {

// Sets TZ for one test and puts the previous value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
    }
    ~ZoneGuard() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(LocalClockTest, FormatsDateAsEightDigits) {
    struct Case {
        LocalTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 3, 7, 0, 0, 0, 0, 6}, "20260307"},
        {{1999, 12, 31, 23, 59, 59, 999, 5}, "19991231"},
        {{2000, 1, 1, 0, 0, 0, 0, 6}, "20000101"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateYYYYMMDD(c.time), c.text);
    }
}

TEST(LocalClockTest, BreaksDownInTheLocalZone) {
    // 1970-01-01 23:30:05 UTC, a Thursday; two hours east of UTC it is already Friday.
    const time_t when = 23 * 3600 + 30 * 60 + 5;
    struct Case {
        const char* zone;
        LocalTime expected;
    };
    const Case cases[] = {
        {"UTC0", {1970, 1, 1, 23, 30, 5, 0, 4}},
        {"EET-2", {1970, 1, 2, 1, 30, 5, 0, 5}},
        {"XST5", {1970, 1, 1, 18, 30, 5, 0, 4}},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        const LocalTime t = ToLocalTime(when);
        const LocalTime& e = c.expected;
        EXPECT_EQ(t.year, e.year) << c.zone;
        EXPECT_EQ(t.month, e.month) << c.zone;
        EXPECT_EQ(t.day, e.day) << c.zone;
        EXPECT_EQ(t.hour, e.hour) << c.zone;
        EXPECT_EQ(t.minute, e.minute) << c.zone;
        EXPECT_EQ(t.second, e.second) << c.zone;
        EXPECT_EQ(t.dayOfWeek, e.dayOfWeek) << c.zone;
        EXPECT_EQ(t.millisecond, 0) << c.zone;
    }
}

TEST(LocalClockTest, CurrentTimeIsTheLocalBreakdownOfNow) {
    // Two hours east of UTC, so that a breakdown in UTC instead of the zone shows in the hour.
    ZoneGuard zone("EET-2");
    auto dateAndHour = [](const LocalTime& t) {
        return FormatDateYYYYMMDD(t) + " " + std::to_string(t.hour);
    };
    const time_t before = time(nullptr);
    const LocalTime now = GetLocalTime();
    const time_t after = time(nullptr);
    // Equal to one of the two readings around it (they differ only when an hour turned over).
    const std::string text = dateAndHour(now);
    EXPECT_TRUE(text == dateAndHour(ToLocalTime(before)) || text == dateAndHour(ToLocalTime(after)))
        << text;
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace quorvane
