#pragma once

#include <cstddef>
#include <string>

#include "platform/FixedTable.h"

namespace quorvane {

// The configuration file with the download sites, looked up by its bare name.
inline constexpr const char* kConfigFileName = "Quorvane.ini";
// Only this many bytes of the configuration file are read and parsed.
inline constexpr size_t kMaxConfigBytes = 20480;
inline constexpr int kMaxDownloadLinks = 20;

// One download site: the title shown in the launcher's list, the address handed to the desktop.
struct DownloadLink {
    std::string title;
    std::string address;
};

// The download sites of "Quorvane.ini", in file order. The file is lines of text (LF ends a
// line, CR is ignored anywhere, a NUL byte ends the text). A trimmed line without "=" that is
// longer than four characters and begins with "[URL" in any case starts a new link; a line
// with "=" sets the current link's title (key "Title" in any case) or its address (any other
// key), key and value trimmed, the last line of each kind winning. Lines before the first link
// and all other lines are ignored.
class DownloadLinks {
public:
    using Table = FixedTable<DownloadLink, kMaxDownloadLinks>;

    // Replaces the links with those of the first kMaxConfigBytes of data (size bytes; data may
    // be null when size is 0). Any input is safe. Returns false when link headers beyond the
    // table's capacity were refused (their lines are ignored; see Refused()).
    bool Parse(const char* data, size_t size);
    // Reads at most kMaxConfigBytes of path and parses them; false (and no links) when the file
    // cannot be opened or read.
    bool Read(const std::string& path);

    const Table& Links() const { return links_; }
    int Count() const { return links_.count; }
    // Link headers that found no room in the table at the last Parse.
    int Refused() const { return refused_; }

private:
    // Applies one line, CR already removed.
    void ApplyLine(std::string line);

    Table links_;
    int refused_ = 0;
    // The line before the first header, or after a refused one, belongs to no link.
    bool haveCurrent_ = false;
};

}  // namespace quorvane
