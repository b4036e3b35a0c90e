/*
 * Finds program texts by number and formats printf-style text into strings. The table is built at
 * compile time from strings.inc, and a repeated id stops the build.
 */
#include "platform/StringTable.h"

#include <cstdarg>
#include <cstdio>

namespace quorvane {

namespace {

struct StringEntry {
    int id;
    const char* text;
};

#define QV_STRING(id, text) {id, text},
constexpr StringEntry kStrings[] = {
#include "strings.inc"
};
#undef QV_STRING

// LoadString returns the first entry of an id, so a second entry would be silently unreachable.
constexpr bool IdsAreUnique() {
    for (const StringEntry& a : kStrings) {
        int seen = 0;
        for (const StringEntry& b : kStrings) {
            seen += a.id == b.id ? 1 : 0;
        }
        if (seen != 1) {
            return false;
        }
    }
    return true;
}
static_assert(IdsAreUnique(), "res/strings.inc holds a number twice");

}  // namespace

const char* LoadString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // An unknown id gives an empty text, not null, so the result can be used as a string.
    return "";
}

std::string FormatText(const char* format, ...) {
    if (format == nullptr) {
        return {};
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the writing
    // pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // One extra byte for the terminating NUL, cut off afterwards: "%d" with 123 needs 3, gets
        // 4, ends at 3.
        out.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return out;
}

}  // namespace quorvane
