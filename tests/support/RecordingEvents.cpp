#include "support/RecordingEvents.h"

namespace quorvane::test {

void RecordingEvents::StatusText(std::string_view text, bool logIt) {
    Record("StatusText " + std::to_string(logIt ? 1 : 0) + " " + std::string(text));
}

void RecordingEvents::ProgressRange(int steps) {
    Record("ProgressRange " + std::to_string(steps));
}

void RecordingEvents::ProgressStep() {
    Record("ProgressStep");
}

void RecordingEvents::DiscoveryDone(bool complete) {
    Record("DiscoveryDone " + std::to_string(complete ? 1 : 0));
}

void RecordingEvents::UpgradeDone(int result) {
    Record("UpgradeDone " + std::to_string(result));
}

void RecordingEvents::ModuleBusy(int module) {
    Record("ModuleBusy " + std::to_string(module));
}

void RecordingEvents::ModuleSucceeded(int entry) {
    Record("ModuleSucceeded " + std::to_string(entry));
}

void RecordingEvents::ModuleFailed(int entry) {
    Record("ModuleFailed " + std::to_string(entry));
}

void RecordingEvents::ModuleIdle(int entry) {
    Record("ModuleIdle " + std::to_string(entry));
}

void RecordingEvents::Record(std::string line) {
    events.push_back(std::move(line));
}

}  // namespace quorvane::test
