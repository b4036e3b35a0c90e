/*
 * Keeps one directory per process, made when its path is first asked for, and writes whole files
 * into it. An empty static path means it is not made yet.
 */
#include "support/ScratchDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/FuzzCheck.h"

namespace quorvane::fuzz {

namespace {

std::string& MadePath() {
    static std::string path;
    return path;
}

void RemoveScratch() {
    // With an error code, a failed removal at exit does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(MadePath(), ignored);
}

}  // namespace

const std::string& ScratchDir::Path() {
    std::string& path = MadePath();
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvane-fuzz-XXXXXX";
        // mkdtemp writes the final name over the X's in the string's own buffer.
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        path = pattern;
        // Registered after the static path was constructed, so it runs before that string is
        // destroyed.
        std::atexit(RemoveScratch);
    }
    return path;
}

void ScratchDir::Write(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = PathOf(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, hence the loop.
        const ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace quorvane::fuzz
