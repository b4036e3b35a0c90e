#include "files/LoadAndTest.h"

#include "files/UpgradeFile.h"

namespace quorvane {

bool LoadAndTest(FileTable& files, DialogStyle style, StatusReporter& reporter) {
    bool anyFailed = false;
    for (int i = 0; i < files.count; ++i) {
        FileRecord& file = files[i];
        if (file.IsTested()) {
            continue;
        }
        const FileTestResult result = LoadAndTestFile(file, style, reporter);
        if (result == FileTestResult::Passed) {
            continue;
        }
        if (style == DialogStyle::Wizard) {
            return false;
        }
        if (style == DialogStyle::Standard) {
            // A file whose header check failed stays untested and does not fail the run: the
            // automatic pairing leaves it out.
            if (result == FileTestResult::Failed) {
                return false;
            }
            continue;
        }
        anyFailed = true;
    }
    return !anyFailed;
}

}  // namespace quorvane
