/*
 * Joins the file and worksheet operations to the wording of a dialog style. A function here gets
 * the policy for the style from MessagePolicy::For and hands it the events of an operation that
 * takes no style itself; the policy's texts then reach the user through the reporter.
 */
#include "session/WordedFileSteps.h"

#include "files/LoadAndTest.h"
#include "session/MessagePolicy.h"

namespace quorvane {

void ReportFileStatusError(const FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    MessagePolicy::For(style, reporter)->FileStatusError(file);
}

bool CheckFileHeader(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    // The one-argument overload does the check, so this is no recursion.
    const FileProblem problem = CheckFileHeader(file);
    if (problem == FileProblem::None) {
        return true;
    }
    MessagePolicy::For(style, reporter)->HeaderFailed(file, problem);
    return false;
}

FileTestResult LoadAndTestFile(FileRecord& file, DialogStyle style, StatusReporter& reporter) {
    // One policy object sees both the start and the end of the test.
    const auto policy = MessagePolicy::For(style, reporter);
    policy->FileTesting(file);
    const FileTestOutcome outcome = TestFile(file);
    policy->FileTested(file, outcome);
    return outcome.result;
}

bool LoadAndTest(FileTable& files, DialogStyle style, StatusReporter& reporter) {
    const auto policy = MessagePolicy::For(style, reporter);
    // Messages and rules come from the same policy, so what the user is told fits whether the run
    // stops.
    return LoadAndTest(files, *policy, policy->TestRules());
}

bool ParseWorksheet(std::string_view text, WorksheetSettings& settings, FileTable& files,
                    DialogStyle style, StatusReporter& reporter, const WorksheetLoadSteps& steps) {
    const auto policy = MessagePolicy::For(style, reporter);
    return ParseWorksheet(text, settings, files, *policy, policy->LoadRules(), steps);
}

bool LoadWorksheet(const std::string& path, FileTable& files, WorksheetSettings& settings,
                   DialogStyle style, StatusReporter& reporter, const WorksheetLoadSteps& steps) {
    const auto policy = MessagePolicy::For(style, reporter);
    return LoadWorksheet(path, files, settings, *policy, policy->LoadRules(), steps);
}

}  // namespace quorvane
