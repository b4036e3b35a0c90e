/*
 * Checks how DownloadLinks turns ini-style text, given as a buffer or read from a file, into a
 * table of titles and addresses. The parameterized cases each parse one text with a new object and
 * compare the whole table through Describe. The later tests probe the byte limit, the table's
 * capacity and file reading, and call one object several times, so they also show that a call
 * replaces the links an earlier one left.
 */
#include "session/DownloadLinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quorvane {
namespace {

// Links as "title|address" in table order, so that a wrong field or order shows in the message.
std::vector<std::string> Describe(const DownloadLinks& links) {
    std::vector<std::string> out;
    for (int i = 0; i < links.Count(); ++i) {
        out.push_back(links.Links()[i].title + "|" + links.Links()[i].address);
    }
    return out;
}

// GoogleTest appends the name to the test's own, so it must be unique in the list and free of
// spaces and punctuation.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> links;
};

class DownloadLinksParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DownloadLinksParseTest, GivesTheLinksInFileOrder) {
    const ParseCase& c = GetParam();
    DownloadLinks links;
    // True is expected even where no section is found, as for the empty text.
    EXPECT_TRUE(links.Parse(c.text.data(), c.text.size()));
    EXPECT_EQ(Describe(links), c.links);
}

// The second section gives its address first and under Link, so the order and name of the keys are
// tested too.
const std::string kTwoSections =
    "[URL1]\nTitle=Support site\nURL=https://support.example/fw\n"
    "[URL2]\nLink=https://mirror.example/\nTitle=Mirror\n";

// Text that already had CR LF would come out with two CRs, so pass it LF text only.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// The NUL case gives its length because a plain literal would end at the NUL. Its 23 bytes reach
// to the end of "[URL2]", so that header is in the buffer and still must make no link.
INSTANTIATE_TEST_SUITE_P(
    Rules, DownloadLinksParseTest,
    ::testing::Values(
        ParseCase{"TwoSectionsEitherOrder",
                  kTwoSections,
                  {"Support site|https://support.example/fw", "Mirror|https://mirror.example/"}},
        ParseCase{"CrLfLikeLf",
                  WithCrLf(kTwoSections),
                  {"Support site|https://support.example/fw", "Mirror|https://mirror.example/"}},
        ParseCase{"CrAnywhereIsDropped", "[UR\rL1]\nTi\rtle=A\rB\n", {"AB|"}},
        ParseCase{"KeysIgnoreCase", "[url 2]\ntitle=a\nTITLE=b\n", {"b|"}},
        ParseCase{"AnyOtherKeySetsTheAddress", "[URL-Mirror]\nLink=x\nURL=y\nHref = z\n", {"|z"}},
        ParseCase{"BlanksAroundEqualsAndAtTheEnd",
                  "  [URL1]  \n  Title = Support site \t\n URL =  https://a.example/x  \n",
                  {"Support site|https://a.example/x"}},
        ParseCase{"ValueKeepsLaterEquals",
                  "[URL1]\nURL=https://a.example/?q=1&r=2\n",
                  {"|https://a.example/?q=1&r=2"}},
        ParseCase{"UrlAloneIsNoSection", "[URL\nTitle=lost\n[url\n", {}},
        ParseCase{"OtherHeadersDoNotEndALink", "[URL1]\nTitle=A\n[General]\nTitle=B\n", {"B|"}},
        ParseCase{"LinesBeforeTheFirstHeaderBelongToNoLink",
                  "Title=orphan\nURL=nowhere\n[URL1]\nURL=here\n",
                  {"|here"}},
        ParseCase{"HeaderWithoutLinesIsAnEmptyLink", "[URL1]\n[URL2]\nTitle=B\n", {"|", "B|"}},
        ParseCase{"EmptyKeySetsTheAddress", "[URL1]\n=bare\n", {"|bare"}},
        ParseCase{"EmptyLinesAndNoFinalNewline", "\n\n[URL1]\n\n\nTitle=T", {"T|"}},
        ParseCase{"NulEndsTheText", std::string("[URL1]\nTitle=A\0B\n[URL2]\n", 23), {"A|"}},
        ParseCase{"NothingAtAll", "", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

TEST(DownloadLinksTest, OnlyTheFirst20480BytesAreParsed) {
    // The second header ends exactly at the limit; the title after it lies beyond.
    std::string text = "[URL1]\nTitle=first\n";
    // The text holds 19 bytes so far and 7 are kept for the next header line, so a limit of 20480
    // takes 20454 newlines.
    text += std::string(kMaxConfigBytes - text.size() - 7, '\n');
    text += "[URL2]\n";
    ASSERT_EQ(text.size(), kMaxConfigBytes);
    text += "Title=beyond\n[URL3]\n";
    DownloadLinks links;
    links.Parse(text.data(), text.size());
    EXPECT_EQ(Describe(links), (std::vector<std::string>{"first|", "|"}));

    // A line cut by the limit is parsed as far as it was read.
    std::string cut = std::string(kMaxConfigBytes - 12, '\n') + "[URL1]\nTitle=abcdef";
    // The header line takes 7 of the last 12 bytes, which leaves 5 for "Title".
    links.Parse(cut.data(), cut.size());
    EXPECT_EQ(Describe(links), (std::vector<std::string>{"|"}))
        << "the line is cut to \"Title\", which sets nothing";
}

TEST(DownloadLinksTest, TheTableHoldsTwentyAndRefusesFurtherHeaders) {
    std::string text;
    for (int i = 1; i <= 22; ++i) {
        text += "[URL" + std::to_string(i) + "]\nTitle=site " + std::to_string(i) + "\n";
    }
    DownloadLinks links;
    // False reports the refused headers 21 and 22; the first twenty links are still in the table.
    EXPECT_FALSE(links.Parse(text.data(), text.size()));
    ASSERT_EQ(links.Count(), kMaxDownloadLinks);
    EXPECT_EQ(links.Refused(), 2);
    EXPECT_EQ(links.Links()[19].title, "site 20") << "a refused section's lines change nothing";

    // A new parse starts afresh.
    EXPECT_TRUE(links.Parse(kTwoSections.data(), kTwoSections.size()));
    EXPECT_EQ(links.Count(), 2);
    EXPECT_EQ(links.Refused(), 0);
    // A null buffer of length 0 is valid input and empties the table.
    EXPECT_TRUE(links.Parse(nullptr, 0));
    EXPECT_EQ(links.Count(), 0);
}

TEST(DownloadLinksTest, ReadsTheFileAndRefusesWhatIsNoRegularFile) {
    test::TempDir dir("quorvane-ini");
    ASSERT_TRUE(dir.WriteFile("Quorvane.ini", WithCrLf(kTwoSections)));
    DownloadLinks links;
    ASSERT_TRUE(links.Read(dir.PathOf("Quorvane.ini")));
    EXPECT_EQ(links.Count(), 2);

    EXPECT_FALSE(links.Read(dir.PathOf("missing.ini")));
    EXPECT_EQ(links.Count(), 0) << "a failed read leaves no links of an earlier one";
    EXPECT_FALSE(links.Read(dir.Path())) << "a directory";
    // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open would
    // stop the test here.
    ASSERT_EQ(mkfifo(dir.PathOf("fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(links.Read(dir.PathOf("fifo.ini"))) << "a FIFO without a writer must not hang";
}

}  // namespace
}  // namespace quorvane
