/*
 * Turns configuration text into a bounded table of links. Read loads the start of a file into a
 * stack buffer and hands it to Parse, which cuts it into lines for ApplyLine. The lines share
 * state: a header adds an entry, and haveCurrent_ tells whether later lines may change the last
 * one.
 */
#include "session/DownloadLinks.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "platform/ReadOnlyFile.h"

namespace quorvane {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool IsLinkHeader(const std::string& trimmed) {
    // "[URL" alone is too short to count; "[url]" passes.
    return trimmed.size() > 4 && strncasecmp(trimmed.c_str(), "[URL", 4) == 0;
}

}  // namespace

bool DownloadLinks::Parse(const char* data, size_t size) {
    links_.Clear();
    refused_ = 0;
    haveCurrent_ = false;
    if (data == nullptr) {
        return true;
    }
    size_t end = size < kMaxConfigBytes ? size : kMaxConfigBytes;
    // The text ends at a NUL byte, as a C string read from the file would.
    if (const void* nul = std::memchr(data, '\0', end)) {
        end = static_cast<size_t>(static_cast<const char*>(nul) - data);
    }
    std::string line;
    // Runs one step past the last byte so that a final line without LF is applied too; i == end is
    // tested first, so data[end] is never read.
    for (size_t i = 0; i <= end; ++i) {
        if (i == end || data[i] == '\n') {
            if (!line.empty()) {
                ApplyLine(line);
            }
            line.clear();
        } else if (data[i] != '\r') {
            line.push_back(data[i]);
        }
    }
    return refused_ == 0;
}

void DownloadLinks::ApplyLine(std::string line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        // Only lines without "=" get here: "[URL=1]" starts no link but sets the current link's
        // address to "1]".
        if (!IsLinkHeader(Trim(line))) {
            return;
        }
        // A refused header clears haveCurrent_, so the lines below it cannot overwrite the last
        // stored link.
        haveCurrent_ = links_.Add(DownloadLink{});
        if (!haveCurrent_) {
            ++refused_;
        }
        return;
    }
    if (!haveCurrent_) {
        return;
    }
    const std::string key = Trim(line.substr(0, equals));
    DownloadLink& link = links_[links_.count - 1];
    if (strcasecmp(key.c_str(), "Title") == 0) {
        // Split at the first "=" only: "Title=a=b" gives "a=b".
        link.title = Trim(line.substr(equals + 1));
    } else {
        link.address = Trim(line.substr(equals + 1));
    }
}

bool DownloadLinks::Read(const std::string& path) {
    // Drops the earlier links first, so a failed open or read leaves none.
    Parse(nullptr, 0);
    // Regular files only: a FIFO or a device under the name must not hang the start or feed it
    // without end.
    ReadOnlyFile file;
    struct stat info {};
    if (!file.Open(path, &info)) {
        return false;
    }
    static_assert(kMaxConfigBytes <= 65536, "the read buffer lives on the stack");
    char buffer[kMaxConfigBytes];
    const int64_t filled = file.ReadAt(buffer, sizeof buffer, 0);
    if (filled < 0) {
        return false;
    }
    Parse(buffer, static_cast<size_t>(filled));
    return true;
}

}  // namespace quorvane
