/*
 * Checks the path helpers in two groups: pure string functions, compared through tables of input
 * and expected output, and lookups that need real files. For the second group a fixture builds a
 * small tree before each test and removes it afterwards. The tree holds names that differ only in
 * case, so it needs a case-sensitive file system. One table of lookups is run twice, with absolute
 * paths and then with relative ones from inside the tree, and both must agree.
 */
#include "platform/PathUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvane {
namespace {

// A leading slash is the whole rule. Backslash and drive-letter forms count as relative, and so
// does the empty path.
TEST(PathUtilTest, IsAbsolutePath) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"/a/b", true}, {"/", true}, {"a/b", false}, {"", false}, {"\\a", false}, {"C:/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
    }
}

// Separators at the joint collapse into one, whichever side brings them: "/a/" and "/b" give
// "/a/b". An empty side adds no separator, so "" and "b" stay "b" instead of turning into the
// absolute "/b".
TEST(PathUtilTest, JoinPathUsesExactlyOneSeparator) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"},  {"/", "b", "/b"},      {"", "b", "b"},
        {"/a", "", "/a"},    {"/a/", "/b", "/a/b"}, {"a", "b/c", "a/b/c"}, {"/a", "/b", "/a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    }
}

// The split is at the last slash. Slashes left at the end of the directory part are dropped, so
// "/a//c.ufd" gives "/a", except that the root keeps its one slash.
TEST(PathUtilTest, SplitsDirectoryAndFileName) {
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
    };
    const Case cases[] = {
        {"/a/b/c.ufd", "/a/b", "c.ufd"},
        {"/c.ufd", "/", "c.ufd"},  // a file in the root: the root, as a drive root
        {"c.ufd", "", "c.ufd"},
        {"a/c.ufd", "a", "c.ufd"},
        {"/a//c.ufd", "/a", "c.ufd"},
        {"/a/", "/a", ""},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.fileName) << c.path;
    }
}

TEST(PathUtilTest, FullPathOfJoinsARelativeNameToTheWorkingDirectory) {
    const std::string cwd = std::filesystem::current_path().string();
    // From the root, cwd + "/a.ufd" would begin with two slashes and the expectations below would
    // not fit.
    ASSERT_NE(cwd, "/");
    EXPECT_EQ(FullPathOf("/abs/a.ufd"), "/abs/a.ufd");
    EXPECT_EQ(FullPathOf("sub/a.ufd"), cwd + "/sub/a.ufd");
    EXPECT_EQ(FullPathOf("a.ufd"), cwd + "/a.ufd");
}

TEST(PathUtilTest, ToPosixSeparators) {
    EXPECT_EQ(ToPosixSeparators("files\\v2\\a.ufd"), "files/v2/a.ufd");
    // Characters are replaced one for one, so a leading pair of backslashes becomes a pair of
    // slashes and is not merged.
    EXPECT_EQ(ToPosixSeparators("\\\\server\\x"), "//server/x");
    EXPECT_EQ(ToPosixSeparators("/already/posix"), "/already/posix");
    EXPECT_EQ(ToPosixSeparators(""), "");
}

// A small tree in a fresh temporary directory:
//   Data/readme.txt  data/FILE.ufd  Firmware/Sub Dir/Module.UFD  Firmware/notes
//   amb/DUP.ufd  amb/Dup.ufd  plain.ufd  link-to-plain -> plain.ufd  dangling -> missing
class PathUtilTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/quorvane-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // mkdir creates one level at a time, so "Firmware" has to come before "Firmware/Sub Dir".
        for (const char* dir : {"Data", "data", "Firmware", "Firmware/Sub Dir", "amb"}) {
            ASSERT_EQ(mkdir((root_ + "/" + dir).c_str(), 0700), 0) << dir;
        }
        for (const char* file : {"Data/readme.txt", "data/FILE.ufd", "Firmware/Sub Dir/Module.UFD",
                                 "Firmware/notes", "amb/DUP.ufd", "amb/Dup.ufd", "plain.ufd"}) {
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the next step.
            std::ofstream(root_ + "/" + file) << "x";
        }
        // Link targets are relative to the directory that holds the link. That keeps the first
        // link valid wherever the tree was made, while the second points to a name that is not
        // created.
        ASSERT_EQ(symlink("plain.ufd", (root_ + "/link-to-plain").c_str()), 0);
        ASSERT_EQ(symlink("missing", (root_ + "/dangling").c_str()), 0);
    }
    void TearDown() override {
        // Leaves the tree before deleting it, so that later tests in this process do not run in a
        // removed directory.
        if (!savedCwd_.empty()) {
            EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        }
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        EXPECT_FALSE(error) << error.message();
    }
    void EnterRoot() {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // Saved before the change of directory, since TearDown relies on it to find the way back.
        savedCwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }

    std::string root_;
    // Empty as long as the test has not changed the working directory.
    std::string savedCwd_;
};

// Both paths are relative to the root of the tree, which lets the absolute and the relative test
// share the table.
struct ResolveCase {
    const char* path;
    const char* resolved;  // "" when nothing matches
};

// A path is matched one whole component at a time, so "sub" does not find "Sub Dir". Byte order
// puts capitals first: of "DUP.ufd" and "Dup.ufd" the former wins for "dup.UFD", since U sorts
// before u. A link is returned under its own name, not its target's.
const ResolveCase kResolveCases[] = {
    {"Firmware/Sub Dir/Module.UFD", "Firmware/Sub Dir/Module.UFD"},
    {"firmware/sub dir/module.ufd", "Firmware/Sub Dir/Module.UFD"},
    {"FIRMWARE/SUB DIR/MODULE.UFD", "Firmware/Sub Dir/Module.UFD"},
    {"firmware/NOTES", "Firmware/notes"},
    {"PLAIN.UFD", "plain.ufd"},
    {"firmware/sub dir", "Firmware/Sub Dir"},
    // "data" exists exactly and is taken although "Data" sorts before it.
    {"data/file.ufd", "data/FILE.ufd"},
    // Ambiguous: "Data" and "data" both match, the first in byte order is taken.
    {"DATA/README.TXT", "Data/readme.txt"},
    {"amb/dup.UFD", "amb/DUP.ufd"},
    {"amb/Dup.ufd", "amb/Dup.ufd"},
    // Empty and "." components are dropped.
    {"./firmware//sub dir/./module.ufd", "Firmware/Sub Dir/Module.UFD"},
    // A file in the middle of the path is no directory.
    {"firmware/notes/x", ""},
    {"Firmware/missing.ufd", ""},
    {"nothing/plain.ufd", ""},
    {"firmware/sub/module.ufd", ""},
    {"LINK-TO-PLAIN", "link-to-plain"},
};

TEST_F(PathUtilTreeTest, ResolvesAbsolutePathsIgnoringCase) {
    for (const ResolveCase& c : kResolveCases) {
        const std::string expected =
            c.resolved[0] == '\0' ? std::string() : root_ + "/" + c.resolved;
        EXPECT_EQ(ResolvePathIgnoringCase(root_ + "/" + c.path), expected) << c.path;
    }
}

TEST_F(PathUtilTreeTest, ResolvesRelativePathsAgainstTheWorkingDirectory) {
    // Relative input gives a relative result, so the expected values are used without the root.
    EnterRoot();
    for (const ResolveCase& c : kResolveCases) {
        // The input may carry "./" and "//"; an exact hit comes back as written.
        EXPECT_EQ(ResolvePathIgnoringCase(c.path), c.resolved) << c.path;
    }
}

TEST_F(PathUtilTreeTest, ExistingPathComesBackAsWritten) {
    // The path exists as it stands, so "//" and "./" are kept. They are dropped only when the name
    // has to be put together from matched components.
    const std::string written = root_ + "/Firmware//Sub Dir/./Module.UFD";
    EXPECT_EQ(ResolvePathIgnoringCase(written), written);
    EXPECT_EQ(ResolvePathIgnoringCase(root_), root_);
    EXPECT_EQ(ResolvePathIgnoringCase(""), "");
}

TEST_F(PathUtilTreeTest, ResolvesAWorksheetEntryWrittenWithBackslashes) {
    const std::string entry = "FIRMWARE\\sub dir\\module.ufd";
    // The conversion has to come first: on this platform a backslash is an ordinary character in a
    // name, and the entry would be looked up as a single component.
    EXPECT_EQ(ResolvePathIgnoringCase(root_ + "/" + ToPosixSeparators(entry)),
              root_ + "/Firmware/Sub Dir/Module.UFD");
}

// Links are followed, so one to a regular file counts and a dangling one does not. Case matters
// here, unlike in the resolving lookup.
TEST_F(PathUtilTreeTest, FileExistsOnlyForRegularFiles) {
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"plain.ufd", true}, {"link-to-plain", true}, {"Firmware", false},
        {"dangling", false}, {"missing.ufd", false},  {"PLAIN.UFD", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(root_ + "/" + c.name), c.exists) << c.name;
    }
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace quorvane
