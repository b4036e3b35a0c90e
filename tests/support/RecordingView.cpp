/*
 * Turns each view call into an event text and passes it through Record, which stores it and then
 * runs the callback. Box answers and worksheet choices come from separate queues, each used from
 * the front.
 */
#include "support/RecordingView.h"

#include "support/BoxAnswers.h"

namespace quorvane::test {

void RecordingView::ShowStatusLine(const std::string& text) {
    lines_.push_back(text);
    Record("line: " + text);
}

BoxResult RecordingView::ShowBox(const std::string& text, const std::string&, BoxStyle style) {
    // The text and the answer are dealt with before Record, so a callback on this event already
    // finds the box in Boxes().
    boxes_.push_back(text);
    BoxResult answer = TakeBoxAnswer(answers_, style.buttons);
    Record("box: " + text);
    return answer;
}

std::string RecordingView::ChooseWorksheet(const std::string& initialName) {
    // Stays empty when no choice is queued, which stands for a cancel.
    std::string chosen;
    if (!choices_.empty()) {
        chosen = choices_.front();
        choices_.pop_front();
    }
    Record("choose: " + initialName);
    return chosen;
}

void RecordingView::RefreshFileList() {
    Record("refresh: files");
}

void RecordingView::RefreshModuleList() {
    Record("refresh: modules");
}

void RecordingView::RefreshMatchList() {
    Record("refresh: matches");
}

void RecordingView::SetProgressRange(int steps) {
    Record("range: " + std::to_string(steps));
}

void RecordingView::StepProgress() {
    Record("step");
}

void RecordingView::UpdateControls() {
    Record("controls");
}

void RecordingView::QueueWorksheetChoice(const std::string& path) {
    choices_.push_back(path);
}

void RecordingView::QueueBoxAnswer(BoxResult answer) {
    answers_.push_back(answer);
}

// Queued choices and answers survive this, as does onEvent.
void RecordingView::Clear() {
    events_.clear();
    lines_.clear();
    boxes_.clear();
}

void RecordingView::Record(const std::string& event) {
    events_.push_back(event);
    if (onEvent) {
        onEvent(event);
    }
}

}  // namespace quorvane::test
