#pragma once

#include <string>
#include <vector>

namespace quorvane::test {

// The lines of text, each ended by end (which is not kept). A last line without its end is
// kept with "<no line end>" appended, so that a missing line end shows in a comparison.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end);

// The lines without every copy of line.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& line);

}  // namespace quorvane::test
