/*
 * Checks that LoadString() finds a text by its number and answers a number it does not know with
 * an empty string, not null, and that FormatText() fills printf-style formats, whether they come
 * from the table or not, and returns the result uncut.
 */
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(StringTableTest, LoadsTextsByNumber) {
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {4608, "> Device not ready"},
        {4866, "Device %s open failure"},
        {4880, "Socket Initialization failure"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LoadString(c.id), c.text) << c.id;
    }
}

TEST(StringTableTest, UnknownNumberGivesEmptyText) {
    for (int id : {0, -1, 1, 8999, 99999}) {
        const char* text = LoadString(id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_STREQ(text, "") << id;
    }
}

TEST(StringTableTest, FormatsTableTextsAndPlainFormats) {
    EXPECT_EQ(FormatText(LoadString(4866), "COM3"), "Device COM3 open failure");
    EXPECT_EQ(FormatText("%03d-%03d", 1, 2), "001-002");
    EXPECT_EQ(FormatText("%s", ""), "");
    EXPECT_EQ(FormatText("no arguments"), "no arguments");
}

TEST(StringTableTest, FormatKeepsLongOutputWhole) {
    // Longer than any fixed buffer a formatter might use, with text on both sides of it.
    const std::string longName(5000, 'x');
    const std::string text = FormatText("<%s|%d>", longName.c_str(), 42);
    // The 5 counts the "<" before the name and the "|42>" after it, so 5000 characters become
    // 5005.
    ASSERT_EQ(text.size(), longName.size() + 5);
    EXPECT_EQ(text, "<" + longName + "|42>");
}

}  // namespace
}  // namespace quorvane
