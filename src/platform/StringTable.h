#pragma once

#include <string>

namespace quorvane {

// The user-visible texts, by their string-table numbers (res/strings.inc).
// The text of id, or an empty string for an unknown id.
const char* LoadString(int id);
// printf-style formatting of a string-table text (or any format) into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quorvane
