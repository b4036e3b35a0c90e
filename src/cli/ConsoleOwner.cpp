/*
 * Turns worker messages into console calls: status text is printed and optionally logged, progress
 * moves the bar, and questions return the console's answer. The end of a search is only recorded,
 * and stays recorded until ResetDiscovery clears it.
 */
#include "cli/ConsoleOwner.h"

#include "protocol/UserMessages.h"

namespace quorvane {

ConsoleOwner::ConsoleOwner(Console& console) : console_(console) {}

void ConsoleOwner::AppendStatusLine(bool log, const std::string& text) {
    console_.PrintLine(text);
    if (log) {
        // The line is already printed, so a failed log write loses no output; its warning goes to
        // standard error.
        log_.Write(text);
        const std::string failure = log_.TakeWriteFailure();
        if (!failure.empty()) {
            console_.SayLogWriteFailure(log_.Path(), failure);
        }
    }
}

intptr_t ConsoleOwner::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case WM_STATUS_TEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            // Only a wParam of exactly 1 logs the line. Null text becomes an empty line, since a
            // std::string must not be built from null.
            AppendStatusLine(wParam == 1, text != nullptr ? text : "");
            return 0;
        }
        case WM_PROGRESS_RANGE:
            console_.ProgressRange(static_cast<int>(wParam));
            return 0;
        case WM_PROGRESS_STEP:
            console_.ProgressStep();
            return 0;
        case WM_DISCOVERY_DONE:
            discoveryDone_ = true;
            discoveryResult_ = static_cast<int>(wParam);
            return 0;
        default:
            return 0;
    }
}

BoxResult ConsoleOwner::OnMessageBox(const std::string& text, const std::string&, BoxStyle style) {
    return console_.Box(text, style);
}

MasterChoice ConsoleOwner::OnSelectMaster(const std::vector<std::string>& names) {
    return console_.SelectMaster(names);
}

// No timer of the workers has anything to show on a console: the blinking row belongs to a
// list that the console does not have.
void ConsoleOwner::OnTimer(int) {}

// Needed before another search, or the previous result still reads as done.
void ConsoleOwner::ResetDiscovery() {
    discoveryDone_ = false;
    discoveryResult_ = 0;
}

}  // namespace quorvane
