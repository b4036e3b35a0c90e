/*
 * Stores events before running the callback, and counts them by whole text: "show row: 1" does not
 * match "show row: 12".
 */
#include "support/RecordingWizardView.h"

#include <algorithm>

namespace quorvane::test {

int RecordingWizardView::Count(const std::string& event) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
}

void RecordingWizardView::Record(const std::string& event) {
    events_.push_back(event);
    if (onEvent) {
        onEvent(event);
    }
}

}  // namespace quorvane::test
