#pragma once

#include <memory>
#include <string>

#include "files/FileTestNotices.h"
#include "files/LoadAndTest.h"
#include "files/MatchNotices.h"
#include "files/Matching.h"
#include "files/Worksheet.h"
#include "files/WorksheetNotices.h"
#include "session/DialogStyle.h"
#include "session/StatusReporter.h"

namespace quorvane {

// How one dialog words what the file, worksheet and matching operations report, as status lines
// and boxes through the reporter, and how it answers their questions. The wording the dialogs
// share is here; each dialog's policy replaces what it words in its own way. The rules say what
// the operations do differently for that dialog.
class MessagePolicy : public FileTestNotices, public WorksheetNotices, public MatchNotices {
public:
    explicit MessagePolicy(StatusReporter& reporter) : reporter_(reporter) {}

    // The policy of the dialog style, wording through reporter.
    static std::unique_ptr<MessagePolicy> For(DialogStyle style, StatusReporter& reporter);

    virtual LoadAndTestRules TestRules() const = 0;
    virtual WorksheetRules LoadRules() const = 0;
    virtual MatchRules PairRules() const = 0;

    // A record whose ReadFileStatus failed.
    virtual void FileStatusError(const FileRecord& file) = 0;
    // A failed header check (problem is not None).
    virtual void HeaderFailed(const FileRecord& file, FileProblem problem);

    // FileTestNotices: a line before and after each file; failures as HeaderFailed and
    // TestFailed say.
    void FileTesting(const FileRecord& file) override;
    void FileTested(const FileRecord& file, const FileTestOutcome& outcome) override;

    // WorksheetNotices: lines and boxes in the dialog's style.
    void WorksheetUnreadable(const std::string& fileName) override;
    void WorksheetTooLarge(const std::string& fileName) override;
    void FileDoesNotOpen(const FileRecord& record) override { FileStatusError(record); }
    void Duplicate(const std::string& writtenPath) override;
    void TableFull(const std::string& fileName) override;
    void OutOfRange(const WorksheetValueOutOfRange& bad) override;

    // MatchNotices: boxes for what the user must mend, lines for what was left unpaired.
    void NoFileMarked() override;
    void LoadAndTestFirst() override;
    void FileNotPassed(const FileRecord& file) override;
    void NoModules() override;
    void NoModuleTried() override;
    void MappedToMany(const ModuleInfo& module, bool automatic) override;
    void Differs(MatchDifference difference, const FileRecord& file,
                 const ModuleInfo& module) override;
    void MatchListFull(const FileRecord& file, const ModuleInfo& module, int capacity) override;
    void OlderFileLeftToJob(const std::string& moduleName) override;
    void NotNewer(const FileRecord& file, const ModuleInfo& module) override;
    bool AskTakeOlderFile(const FileRecord& file) override;
    bool AskMatchOlderFiles() override;
    void UpgradeVersionMismatch(const FileRecord& file, const ModuleInfo& module,
                                bool shortName) override;
    void NotMarkedAsOlder(const FileRecord& file, const ModuleInfo& module) override;
    void NothingPaired() override {}
    void NoMatchRowChosen() override;

protected:
    // The text of a file that fails for itself (unreadable, wrong checksum or signature).
    static constexpr int kFileFailedLine = 4098;
    static constexpr int kOpenErrorLine = 4147;
    static constexpr int kOpenErrorBox = 4882;

    // A failed full test; id is the number of the text that says why.
    virtual void TestFailed(const FileRecord& file, int id) = 0;

    // The number of the text that tells problem.
    static int ProblemText(FileProblem problem);
    static std::string WithName(int id, const FileRecord& file);
    static std::string Coded(int lineId, int code);
    // A module's model, hardware module and address as the texts show them.
    static std::string Model(const ModuleInfo& module);
    static std::string Hardware(const ModuleInfo& module);
    static std::string Address(const ModuleInfo& module);

    void Line(const std::string& text);
    void Box(const std::string& text, BoxIcon icon);
    void ErrorBox(const std::string& text);
    void WarningBox(const std::string& text);
    bool Ask(const std::string& text);
    // The coded line the wizard shows for a matching failure.
    void PreparingError(int code);

    StatusReporter& reporter_;
};

}  // namespace quorvane
