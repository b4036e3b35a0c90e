#pragma once

#include <deque>
#include <string>
#include <vector>

#include "session/StatusReporter.h"

namespace quorvane::test {

// A recording stand-in for the session's view of file, worksheet and matching operations: it
// keeps every status line with its log flag and every box, and answers boxes from a queue
// (without one, with the box's first button). Used from one thread, as those operations are.
class RecordingReporter : public StatusReporter {
public:
    struct Line {
        bool log;
        std::string text;
    };
    struct Box {
        std::string text;
        std::string caption;
        BoxStyle style;
        BoxResult answer;
    };

    void AppendStatusLine(bool log, const std::string& text) override;
    BoxResult ShowBox(const std::string& text, const std::string& caption, BoxStyle style) override;

    void QueueBoxAnswer(BoxResult answer);

    const std::vector<Line>& Lines() const { return lines_; }
    const std::vector<Box>& Boxes() const { return boxes_; }
    // The texts of all status lines, in order.
    std::vector<std::string> Texts() const;
    // The texts of the status lines shown with the log flag set.
    std::vector<std::string> LoggedTexts() const;
    // Lines and boxes in the order they came, as "line: TEXT" and "box: TEXT".
    const std::vector<std::string>& Events() const { return events_; }
    void Clear();

private:
    std::vector<Line> lines_;
    std::vector<Box> boxes_;
    std::vector<std::string> events_;
    std::deque<BoxResult> answers_;
};

}  // namespace quorvane::test
