#pragma once

#include "session/MessagePolicy.h"

namespace quorvane {

// The wizard's wording: coded status lines whose code is the number of the detailed text, no
// line per file tested, no box for what the wizard's user could not mend. The first failure
// ends a run, and the upgrade job asks about files that are not newer.
class WizardMessages : public MessagePolicy {
public:
    using MessagePolicy::MessagePolicy;

    LoadAndTestRules TestRules() const override;
    WorksheetRules LoadRules() const override;
    MatchRules PairRules() const override;

    void FileStatusError(const FileRecord& file) override;
    void HeaderFailed(const FileRecord& file, FileProblem problem) override;

    void FileTesting(const FileRecord& file) override;
    void FileTested(const FileRecord& file, const FileTestOutcome& outcome) override;

    void WorksheetUnreadable(const std::string& fileName) override;
    void WorksheetTooLarge(const std::string& fileName) override;
    void MemoryFailure() override;
    void Duplicate(const std::string& writtenPath) override;
    void TableFull(const std::string& fileName) override;

    void NoFileMarked() override;
    void NoModuleTried() override;
    void MappedToMany(const ModuleInfo& module, bool automatic) override;
    void MatchListFull(const FileRecord& file, const ModuleInfo& module, int capacity) override;
    void UpgradeVersionMismatch(const FileRecord& file, const ModuleInfo& module,
                                bool shortName) override;
    void NothingPaired() override;

protected:
    void TestFailed(const FileRecord& file, int id) override;
};

}  // namespace quorvane
