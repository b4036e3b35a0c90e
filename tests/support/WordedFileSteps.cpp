#include "support/WordedFileSteps.h"

#include "files/LoadAndTest.h"
#include "session/MessagePolicy.h"

namespace quorvane::test {

void ReportFileStatusError(const FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    MessagePolicy::For(style, reporter)->FileStatusError(file);
}

bool CheckFileHeader(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    const FileProblem problem = quorvane::CheckFileHeader(file);
    if (problem == FileProblem::None) {
        return true;
    }
    MessagePolicy::For(style, reporter)->HeaderFailed(file, problem);
    return false;
}

FileTestResult LoadAndTestFile(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    const auto policy = MessagePolicy::For(style, reporter);
    policy->FileTesting(file);
    const FileTestOutcome outcome = TestFile(file);
    policy->FileTested(file, outcome);
    return outcome.result;
}

bool LoadAndTest(FileTable& files, DialogStyle style, StatusReporter& reporter) {
    const auto policy = MessagePolicy::For(style, reporter);
    return quorvane::LoadAndTest(files, *policy, policy->TestRules());
}

bool ParseWorksheet(std::string_view text, WorksheetSettings& settings, FileTable& files,
                    DialogStyle style, StatusReporter& reporter, const WorksheetLoadSteps& steps) {
    const auto policy = MessagePolicy::For(style, reporter);
    return quorvane::ParseWorksheet(text, settings, files, *policy, policy->LoadRules(), steps);
}

bool LoadWorksheet(const std::string& path, FileTable& files, WorksheetSettings& settings,
                   DialogStyle style, StatusReporter& reporter, const WorksheetLoadSteps& steps) {
    const auto policy = MessagePolicy::For(style, reporter);
    return quorvane::LoadWorksheet(path, files, settings, *policy, policy->LoadRules(), steps);
}

}  // namespace quorvane::test
