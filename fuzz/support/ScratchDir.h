#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::fuzz {

// One scratch directory per fuzzing process, made on first use in the temporary directory and
// removed with its contents when the process exits normally; its paths are reused by every
// input, so that a long run leaves no files behind.
class ScratchDir {
public:
    // The directory's path; aborts when it cannot be made (no input could run).
    static const std::string& Path();
    static std::string PathOf(const std::string& name) { return Path() + "/" + name; }
    // Replaces the file name (relative to the directory) with exactly these bytes; aborts
    // when it cannot.
    static void Write(const std::string& name, const uint8_t* data, size_t size);
    static void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        Write(name, bytes.data(), bytes.size());
    }
};

}  // namespace quorvane::fuzz
