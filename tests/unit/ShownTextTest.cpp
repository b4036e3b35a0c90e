#include "platform/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

struct ShownCase {
    const char* what;
    std::string raw;
    std::string shown;
};

TEST(ShownText, ControlCharactersBecomeVisibleEscapesAndTheRestStays) {
    const ShownCase cases[] = {
        {"plain text", "QV-100 (IOB)", "QV-100 (IOB)"},
        {"empty", "", ""},
        {"line ends", "a\r\nb", "a\\x0d\\x0ab"},
        {"escape sequence and bell", "\x1b]0;t\x07", "\\x1b]0;t\\x07"},
        {"NUL, TAB and DEL", std::string("a\0b\t\x7f", 5), "a\\x00b\\x09\\x7f"},
        {"lone C1 byte (CSI)",
         "x\x9b"
         "2J",
         "x\\x9b2J"},
        {"C1 as UTF-8 (U+009B)", "x\xc2\x9b", "x\\xc2\\x9b"},
        {"UTF-8 letters", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\xa7",
         "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\xa7"},
        {"Latin-1 letter, not UTF-8", "Gr\xfc\xdf", "Gr\xfc\xdf"},
        {"truncated sequence then a C1 byte", "\xe2\x82", "\xe2\\x82"},
        {"overlong slash", "\xc0\xaf", "\xc0\xaf"},
        {"backslash untouched", "a\\b", "a\\b"},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(ShownText(c.raw), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace quorvane
