#pragma once

#include "session/MessagePolicy.h"

namespace quorvane {

// The advanced dialog's wording: failures of files are status lines, and every file is tested
// and read whatever failed before it.
class AdvancedMessages : public MessagePolicy {
public:
    using MessagePolicy::MessagePolicy;

    LoadAndTestRules TestRules() const override;
    WorksheetRules LoadRules() const override;
    MatchRules PairRules() const override;

    void FileStatusError(const FileRecord& file) override;
    void MemoryFailure() override;

protected:
    void TestFailed(const FileRecord& file, int id) override;
};

}  // namespace quorvane
