/*
 * Forwards the session's output to the console, which hides its bar before writing text and
 * redraws it afterwards.
 */
#include "cli/ConsoleSessionView.h"

namespace quorvane {

void ConsoleSessionView::ShowStatusLine(const std::string& text) {
    console_.PrintLine(text);
}

void ConsoleSessionView::ShowLogWriteFailure(const std::string& path, const std::string& reason) {
    console_.SayLogWriteFailure(path, reason);
}

BoxResult ConsoleSessionView::ShowBox(const std::string& text, const std::string&, BoxStyle style) {
    // The caption is dropped. A box with only an OK button returns Ok at once, without waiting for
    // input.
    return console_.Box(text, style);
}

std::string ConsoleSessionView::ChooseWorksheet(const std::string&) {
    return {};
}

void ConsoleSessionView::SetProgressRange(int steps) {
    console_.ProgressRange(steps);
}

void ConsoleSessionView::StepProgress() {
    console_.ProgressStep();
}

}  // namespace quorvane
