#pragma once

#include <string>

namespace quorvane::test {

// Makes directory the process's current directory for the object's life and then goes back.
// A directory that cannot be entered fails the test.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& directory);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::string previous_;
};

}  // namespace quorvane::test
