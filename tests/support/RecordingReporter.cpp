/*
 * Stores status lines and boxes twice: in detail in their own lists, and as prefixed text in one
 * event list that keeps the order between the two kinds. Answers queued beforehand are used up by
 * the boxes as they are shown.
 */
#include "support/RecordingReporter.h"

#include "support/BoxAnswers.h"

namespace quorvane::test {

void RecordingReporter::AppendStatusLine(bool log, const std::string& text) {
    lines_.push_back({log, text});
    events_.push_back("line: " + text);
}

BoxResult RecordingReporter::ShowBox(const std::string& text, const std::string& caption,
                                     BoxStyle style) {
    // Taken before the box is stored, so that its record includes the answer given.
    BoxResult answer = TakeBoxAnswer(answers_, style.buttons);
    boxes_.push_back({text, caption, style, answer});
    events_.push_back("box: " + text);
    return answer;
}

void RecordingReporter::QueueBoxAnswer(BoxResult answer) {
    answers_.push_back(answer);
}

std::vector<std::string> RecordingReporter::Texts() const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        texts.push_back(line.text);
    }
    return texts;
}

std::vector<std::string> RecordingReporter::LoggedTexts() const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        if (line.log) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

// Drops unused answers too, so queue those for the next step after this call.
void RecordingReporter::Clear() {
    lines_.clear();
    boxes_.clear();
    events_.clear();
    answers_.clear();
}

}  // namespace quorvane::test
