#include "session/AdvancedListTexts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <climits>
#include <cstring>

namespace quorvane {
namespace {

class AdvancedListTextsTest : public ::testing::Test {
protected:
    // The dates are shown in local time; here the local clock is UTC.
    void SetUp() override {
        // The last argument replaces a TZ that the environment already sets; tzset then makes the
        // C library take it up.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Takes a full year and a month from 1 to 12; struct tm counts from 1900 and from 0, so July
    // 2026 is stored as 126 and 6.
    static std::time_t At(int year, int month, int day, int hour, int minute) {
        struct tm when {};
        when.tm_year = year - 1900;
        when.tm_mon = month - 1;
        when.tm_mday = day;
        when.tm_hour = hour;
        when.tm_min = minute;
        return timegm(&when);
    }
};

// INT32_MAX is one byte short of 2097152 KB, so this case fails if rounding up overflows 32 bits.
TEST_F(AdvancedListTextsTest, SizesAreRoundedUpToWholeKilobytes) {
    const struct {
        int32_t size;
        const char* text;
    } cases[] = {{0, "0 KB"},    {1, "1 KB"},          {1024, "1 KB"},
                 {1025, "2 KB"}, {1048576, "1024 KB"}, {INT32_MAX, "2097152 KB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
    }
}

// Hour 0 stays 0 rather than turning into 12, while 12 stays 12 and 13 becomes 1.
TEST_F(AdvancedListTextsTest, DatesHaveNoLeadingZerosAndA12HourClock) {
    const struct {
        int hour;
        int minute;
        const char* text;
    } cases[] = {{0, 5, "7/4/2026 0:5 AM"},
                 {11, 59, "7/4/2026 11:59 AM"},
                 {12, 30, "7/4/2026 12:30 PM"},
                 {13, 7, "7/4/2026 1:7 PM"},
                 {23, 0, "7/4/2026 11:0 PM"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileDateText(At(2026, 7, 4, c.hour, c.minute)), c.text) << c.hour;
    }
}

TEST_F(AdvancedListTextsTest, ModuleAndMatchRows) {
    ModuleInfo module;
    std::strcpy(module.model, "QV-100");
    std::strcpy(module.hwModule, "IO8");
    std::strcpy(module.fwVersion, "V12");
    std::strcpy(module.fwRelease, "R034");
    std::strcpy(module.cpuType, "ARM7");
    module.mid[0] = 1;
    module.mid[1] = 12;
    module.addressLength = 2;
    const ModuleRowTexts row = ModuleRow(module);
    EXPECT_EQ(row.model, "QV-100 (IO8)");
    EXPECT_EQ(row.mid, "001-012");
    EXPECT_EQ(row.version, "Ver 1.2.034");
    EXPECT_EQ(row.cpu, "ARM7");

    FileRecord file;
    file.name = "a.ufd";
    file.path = "/fw/a.ufd";
    EXPECT_EQ(MatchRow(file, module, false).file, "a.ufd");
    EXPECT_EQ(MatchRow(file, module, true).file, "/fw/a.ufd");
    EXPECT_EQ(MatchRow(file, module, false).device, "QV-100 (IO8) 001-012");
    // Without a hardware module string the module list shows the model alone, the match list
    // keeps its parentheses.
    module.hwModule[0] = '\0';
    EXPECT_EQ(ModuleRow(module).model, "QV-100");
    EXPECT_EQ(MatchRow(file, module, false).device, "QV-100 () 001-012");
}

// A device's strings reach the rows with their control characters made visible, so a row
// stays one row and cannot steer what shows it.
TEST_F(AdvancedListTextsTest, DeviceStringsAreShownWithControlCharactersEscaped) {
    ModuleInfo module;
    std::strcpy(module.model, "QV\n100");
    std::strcpy(module.hwModule, "IO\x1b");
    std::strcpy(module.fwVersion, "V\t2");
    std::strcpy(module.fwRelease, "R034");
    std::strcpy(module.cpuType, "AR\rM");
    module.addressLength = 1;
    const ModuleRowTexts row = ModuleRow(module);
    EXPECT_EQ(row.model, "QV\\x0a100 (IO\\x1b)");
    EXPECT_EQ(row.version, "Ver \\x09.2.034");
    EXPECT_EQ(row.cpu, "AR\\x0dM");
    FileRecord file;
    file.name = "a.ufd";
    EXPECT_EQ(MatchRow(file, module, false).device, "QV\\x0a100 (IO\\x1b) 000");
}

}  // namespace
}  // namespace quorvane
