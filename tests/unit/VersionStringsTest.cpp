/*
 * Checks that QueryVersionString fills its output for five known names, and that it returns false
 * and writes nothing for names it does not hold.
 */
#include "platform/VersionStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(VersionStringsTest, TheAboutBoxNamesAllHaveValuesAndTheVersionIsTheBuilds) {
    for (const char* name :
         {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "LegalTrademarks"}) {
        std::string value;
        EXPECT_TRUE(QueryVersionString(name, &value)) << name;
        EXPECT_FALSE(value.empty()) << name;
    }
    std::string version;
    ASSERT_TRUE(QueryVersionString("FileVersion", &version));
    EXPECT_EQ(version, QUORVANE_TEST_PROJECT_VERSION);
}

TEST(VersionStringsTest, UnknownNamesAreRefusedAndLeaveTheValue) {
    // The non-empty start value matters: with an empty one, a refused query that cleared its
    // output would still pass.
    std::string value = "kept";
    EXPECT_FALSE(QueryVersionString("Comments", &value));
    EXPECT_FALSE(QueryVersionString("companyname", &value)) << "names are exact";
    EXPECT_FALSE(QueryVersionString("", &value));
    EXPECT_EQ(value, "kept");
}

}  // namespace
}  // namespace quorvane
