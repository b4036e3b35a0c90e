#include "files/FileRecord.h"

#include <cstring>

namespace quorvane {

namespace {

// Copies a NUL-padded header text of `width` bytes; a text that fills the field has no NUL.
template <size_t N>
void CopyPadded(char (&target)[N], const uint8_t* source, size_t width) {
    static_assert(N > 0);
    size_t length = 0;
    while (length < width && length + 1 < N && source[length] != 0) {
        ++length;
    }
    std::memcpy(target, source, length);
    std::memset(target + length, 0, N - length);
}

}  // namespace

void FileRecord::ReleaseContents() {
    std::vector<uint8_t>().swap(contents);
}

void FileRecord::SetHeaderFields(const uint8_t* header) {
    CopyPadded(model, header + 4, 16);
    CopyPadded(hwModule, header + 20, 7);
    // The versions are three characters as they stand, NUL bytes included.
    std::memcpy(fwVersion, header + 27, 3);
    fwVersion[3] = 0;
    std::memcpy(upgradeVersion, header + 30, 3);
    upgradeVersion[3] = 0;
}

}  // namespace quorvane
