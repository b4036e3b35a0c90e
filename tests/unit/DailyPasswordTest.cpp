#include "session/DailyPassword.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// The build's prefix, handed to this test alone.
const std::string kPrefix = QUORVANE_TEST_PASSWORD_PREFIX;

LocalTime Day(int year, int month, int day) {
    LocalTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = 23;
    time.minute = 59;
    return time;
}

// The day each check reads; the clock is a plain function, so it reads a global.
LocalTime g_today;
LocalTime Today() {
    return g_today;
}

TEST(DailyPasswordTest, TheDateIsReadAtEachCheck) {
    const DailyPassword password(Today);
    g_today = Day(2026, 3, 7);
    EXPECT_TRUE(password.Matches(kPrefix + "20260307"));
    EXPECT_FALSE(password.Matches(kPrefix + "20260306")) << "yesterday's password";
    g_today = Day(2026, 3, 8);
    EXPECT_FALSE(password.Matches(kPrefix + "20260307")) << "accepted yesterday, refused today";
    EXPECT_TRUE(password.Matches(kPrefix + "20260308"));
    g_today = Day(2027, 1, 1);
    EXPECT_TRUE(password.Matches(kPrefix + "20270101")) << "a new year";
    g_today = Day(2026, 12, 31);
    EXPECT_TRUE(password.Matches(kPrefix + "20261231"));
}

std::string Flipped(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

TEST(DailyPasswordTest, OnlyTheExactTextIsAccepted) {
    const DailyPassword password(Today);
    g_today = Day(2026, 3, 7);
    const std::string right = kPrefix + "20260307";
    ASSERT_TRUE(password.Matches(right));
    const std::string wrong[] = {
        "",
        " " + right,
        right + " ",
        right + "\t",
        kPrefix + "2026037",  // unpadded month and day
        kPrefix + "202637",
        "20260307" + kPrefix,  // parts swapped
        "20260307",            // no prefix
        right.substr(0, 11),
        right + "0",
        std::string(right.c_str(), 12) + std::string(1, '\0'),
    };
    for (const std::string& text : wrong) {
        EXPECT_FALSE(password.Matches(text)) << "[" << text << "]";
    }
    if (Flipped(kPrefix) != kPrefix) {
        EXPECT_FALSE(password.Matches(Flipped(kPrefix) + "20260307")) << "letter case counts";
    }
}

TEST(DailyPasswordTest, AClockWithoutADateAcceptsNothing) {
    const DailyPassword password(Today);
    g_today = LocalTime{};  // what the clock gives when the time cannot be broken down
    EXPECT_FALSE(password.Matches(kPrefix + "00000000"));
}

TEST(DailyPasswordTest, TheRealClockGivesTodaysPassword) {
    const DailyPassword password;
    const LocalTime now = GetLocalTime();
    // Around midnight the day may turn between the two readings; either day's password fits.
    const bool today = password.Matches(kPrefix + FormatDateYYYYMMDD(now));
    const bool tomorrow = password.Matches(kPrefix + FormatDateYYYYMMDD(GetLocalTime()));
    EXPECT_TRUE(today || tomorrow);
}

}  // namespace
}  // namespace quorvane
