#include "files/LoadAndTest.h"

#include "files/UpgradeFile.h"

namespace quorvane {

bool LoadAndTest(FileTable& files, FileTestNotices& notices, const LoadAndTestRules& rules) {
    bool anyFailed = false;
    for (int i = 0; i < files.count; ++i) {
        FileRecord& file = files[i];
        if (file.IsTested()) {
            continue;
        }
        notices.FileTesting(file);
        const FileTestOutcome outcome = TestFile(file);
        notices.FileTested(file, outcome);
        if (outcome.result == FileTestResult::Passed) {
            continue;
        }
        const FailureEffect effect = outcome.result == FileTestResult::HeaderFailed
                                         ? rules.headerFailure
                                         : rules.testFailure;
        if (effect == FailureEffect::Stops) {
            return false;
        }
        if (effect == FailureEffect::Counted) {
            anyFailed = true;
        }
    }
    return !anyFailed;
}

}  // namespace quorvane
