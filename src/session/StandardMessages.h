#pragma once

#include "session/MessagePolicy.h"

namespace quorvane {

// The standard dialog's wording: what stops the user's run is a box. A file whose header check
// failed is left out of the automatic pairing rather than failing the run.
class StandardMessages : public MessagePolicy {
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
