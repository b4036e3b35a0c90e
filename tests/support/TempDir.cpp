/*
 * Makes, fills and finally removes a scratch directory; path_ stays empty unless the directory was
 * made, and the destructor and the writers check that.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvane::test {

TempDir::TempDir(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / prefix).string();
    pattern += "-XXXXXX";
    // mkdtemp replaces the six X characters in pattern's own buffer, so pattern holds the real
    // path afterwards.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    } else {
        ADD_FAILURE() << "cannot make the scratch directory " << pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

bool TempDir::WriteFile(const std::string& name, const std::string& text) const {
    if (!IsMade()) {
        return false;
    }
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write error that shows up only then still makes the result
    // false.
    out.close();
    return static_cast<bool>(out);
}

bool TempDir::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream text;
    // A file that did not open adds nothing, which leaves the text empty.
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvane::test
