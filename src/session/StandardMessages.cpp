#include "session/StandardMessages.h"

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMemoryFailureText = 4877;

// Boxes carry their text without the status lines' "> ".
std::string BoxText(const std::string& line) {
    return line.rfind("> ", 0) == 0 ? line.substr(2) : line;
}

}  // namespace

LoadAndTestRules StandardMessages::TestRules() const {
    return {FailureEffect::Ignored, FailureEffect::Stops};
}

WorksheetRules StandardMessages::LoadRules() const {
    return {false, true};
}

MatchRules StandardMessages::PairRules() const {
    return {false};
}

void StandardMessages::FileStatusError(const FileRecord& file) {
    ErrorBox(WithName(kOpenErrorBox, file));
}

void StandardMessages::MemoryFailure() {
    ErrorBox(LoadString(kMemoryFailureText));
}

void StandardMessages::TestFailed(const FileRecord& file, int id) {
    // The familiar failure keeps its box text as it has always read, prefix included.
    const std::string text = WithName(id, file);
    ErrorBox(id == kFileFailedLine ? text : BoxText(text));
}

}  // namespace quorvane
