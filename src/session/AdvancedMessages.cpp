#include "session/AdvancedMessages.h"

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMemoryFailureLine = 9202;

}  // namespace

LoadAndTestRules AdvancedMessages::TestRules() const {
    return {FailureEffect::Counted, FailureEffect::Counted};
}

WorksheetRules AdvancedMessages::LoadRules() const {
    return {true, true};
}

MatchRules AdvancedMessages::PairRules() const {
    return {false};
}

void AdvancedMessages::FileStatusError(const FileRecord& file) {
    Line(WithName(kOpenErrorLine, file));
}

void AdvancedMessages::MemoryFailure() {
    Line(LoadString(kMemoryFailureLine));
}

void AdvancedMessages::TestFailed(const FileRecord& file, int id) {
    Line(WithName(id, file));
}

}  // namespace quorvane
