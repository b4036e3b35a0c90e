/*
 * Checks which paths OwnedFile opens and which it refuses, and with what reason. Each row of a
 * table plants something at a path in a new temporary directory, then the file is opened there
 * with the row's flags. A second file, target, must keep its content in every row, which shows
 * that nothing was written through a link. For the rows that open, the descriptor itself is
 * examined for blocking mode and size.
 */
#include "platform/OwnedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"

namespace quorvane {
namespace {

// O_EXCL makes this fail when something already lies at path. A short write counts as failure, and
// close runs before written is looked at, so the descriptor is released either way.
bool Write(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return fd >= 0 && close(fd) == 0 && written;
}

struct PlantCase {
    const char* what;
    // Makes what lies at path; false when this user cannot (another user's file, not root).
    bool (*plant)(const std::string& path, const std::string& target);
    int flags;
    bool opens;
    const char* reason;  // when refused
};

TEST(OwnedFile, OnlyARegularFileOfThisUserIsOpenedAndNothingIsFollowedOrWaitedOn) {
    const PlantCase cases[] = {
        {"a new file", [](const std::string&, const std::string&) { return true; },
         O_WRONLY | O_CREAT, true, ""},
        {"an existing file, never truncated",
         [](const std::string& path, const std::string&) { return Write(path, "kept"); },
         O_WRONLY | O_TRUNC, true, ""},
        {"a symbolic link to a file",
         [](const std::string& path, const std::string& target) {
             return symlink(target.c_str(), path.c_str()) == 0;
         },
         O_WRONLY | O_CREAT, false, "it is a symbolic link, which is not followed"},
        {"a FIFO without reader",
         [](const std::string& path, const std::string&) {
             // A blocking open for writing would wait here until a reader came, so a regression
             // may show as a hang.
             return mkfifo(path.c_str(), 0600) == 0;
         },
         O_WRONLY | O_CREAT, false, "it is not a regular file"},
        {"a FIFO opened for reading and writing",
         [](const std::string& path, const std::string&) {
             // On Linux a FIFO opens with O_RDWR even without a peer, so here the refusal has to
             // come from the file's type and not from a failing open.
             return mkfifo(path.c_str(), 0600) == 0;
         },
         O_RDWR | O_CREAT, false, "it is not a regular file"},
        {"another user's file",
         [](const std::string& path, const std::string&) {
             // Giving a file away needs privilege; for an ordinary user chown fails and the row is
             // skipped.
             return Write(path, "theirs") && chown(path.c_str(), getuid() + 1, getgid()) == 0;
         },
         O_WRONLY, false, "it belongs to another user"},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir{"quorvane-owned"};
        ASSERT_TRUE(dir.WriteFile("target", "precious"));
        const std::string path = dir.PathOf("file");
        if (!c.plant(path, dir.PathOf("target"))) {
            continue;  // only another user's file needs root
        }
        OwnedFile file(path, c.flags, 0600);
        EXPECT_EQ(file.IsOpen(), c.opens) << file.Reason();
        EXPECT_EQ(file.Reason(), c.reason);
        EXPECT_EQ(dir.ReadFile("target"), "precious");
        if (c.opens) {
            // Reads the flags of the open descriptor, since O_NONBLOCK left set would change how
            // later writes behave.
            EXPECT_EQ(fcntl(file.Fd(), F_GETFL) & O_NONBLOCK, 0) << "writes block as usual";
            struct stat info {};
            ASSERT_EQ(fstat(file.Fd(), &info), 0);
            // Only the row with O_TRUNC starts from an existing file, and its 4 bytes "kept" must
            // survive; the new file has size 0.
            EXPECT_EQ(info.st_size, c.flags & O_TRUNC ? 4 : 0) << "O_TRUNC is never applied";
        }
    }
}

}  // namespace
}  // namespace quorvane
