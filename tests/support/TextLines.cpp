/*
 * Splits and filters text lines for comparisons in tests.
 */
#include "support/TextLines.h"

namespace quorvane::test {

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t at = text.find(end, start);
        if (at == std::string::npos) {
            // With end "\n", "a\nb" gives "a" and "b<no line end>", while "a\n" gives just "a",
            // because start then equals the text's size.
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    return lines;
}

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& line) {
    std::erase(lines, line);
    return lines;
}

}  // namespace quorvane::test
