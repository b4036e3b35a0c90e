#include "ScratchDir.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace quorvane::bench {

ScratchDir::ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return;
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    // The process may not stand in what is removed, or it would stand nowhere.
    const std::string here = std::filesystem::current_path(ignored).string();
    if (here.compare(0, path_.size(), path_) == 0) {
        std::filesystem::current_path("/", ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorvane::bench
