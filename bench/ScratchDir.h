#pragma once

#include <string>

namespace quorvane::bench {

// A directory of the benchmark's own under the temporary directory, removed with everything in
// it when the object goes (the process leaves it first if it went in).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // False when it could not be made (the reason already on standard error).
    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace quorvane::bench
