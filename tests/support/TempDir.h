#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test {

// A scratch directory of the test's own, <temporary directory>/<prefix>-XXXXXX, removed with
// everything in it when the object goes. A directory that cannot be made fails the test and
// leaves Path() empty.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quorvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool IsMade() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // The absolute path of name, a path relative to the directory.
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

    // Writes name (relative to the directory) with exactly these bytes, replacing what was
    // there; false when it cannot be written.
    bool WriteFile(const std::string& name, const std::string& text) const;
    bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // The whole content of name (relative to the directory); empty when it cannot be read.
    std::string ReadFile(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace quorvane::test
