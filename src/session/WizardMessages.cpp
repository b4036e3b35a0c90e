/*
 * Turns the events of loading, testing and pairing files into the wizard's status lines. The usual
 * override drops the file or module it is given, combines an outer text and a detail text with
 * Coded and sends the result to Line; several pairing failures go through PreparingError instead.
 * An empty override keeps its event silent rather than falling back to MessagePolicy.
 */
#include "session/WizardMessages.h"

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kCodedInvalidFile = 9102;
constexpr int kCodedTestFailed = 9103;
constexpr int kCodedFilesError = 9203;
constexpr int kOpenFailureText = 4864;
constexpr int kDuplicateText = 4868;
constexpr int kMemoryFailureText = 4877;
constexpr int kTableFullText = 9200;
constexpr int kTooLargeText = 9201;
constexpr int kSystemErrorText = 9204;
constexpr int kSystemErrorCaption = 9205;
constexpr int kUpgradeVersionMismatch = 4119;
constexpr int kUpgradeVersionMismatchShort = 4155;
constexpr int kNothingPaired = 4156;
constexpr int kMappedToMany = 4872;
constexpr int kPreparingFailed = 5186;
constexpr int kMatchListFull = 9314;

}  // namespace

// The first effect differs from StandardMessages, where such a failure is ignored and the run goes
// on.
LoadAndTestRules WizardMessages::TestRules() const {
    return {FailureEffect::Stops, FailureEffect::Stops};
}

WorksheetRules WizardMessages::LoadRules() const {
    return {false, false};
}

MatchRules WizardMessages::PairRules() const {
    return {true};
}

void WizardMessages::FileStatusError(const FileRecord&) {
    // The detail is the text StandardMessages puts in a box, here without the file's name.
    Line(Coded(kCodedInvalidFile, kOpenErrorBox));
}

void WizardMessages::HeaderFailed(const FileRecord&, FileProblem problem) {
    // The problem picks the detail text, and with it the code shown.
    Line(Coded(kCodedInvalidFile, ProblemText(problem)));
}

void WizardMessages::FileTesting(const FileRecord&) {}

void WizardMessages::FileTested(const FileRecord& file, const FileTestOutcome& outcome) {
    // A passed file writes nothing; other results keep the base handling.
    if (outcome.result != FileTestResult::Passed) {
        MessagePolicy::FileTested(file, outcome);
    }
}

void WizardMessages::TestFailed(const FileRecord&, int id) {
    // The caller's id is the detail.
    Line(Coded(kCodedTestFailed, id));
}

void WizardMessages::WorksheetUnreadable(const std::string&) {
    Line(Coded(kCodedInvalidFile, kOpenFailureText));
}

void WizardMessages::WorksheetTooLarge(const std::string&) {
    Line(Coded(kCodedInvalidFile, kTooLargeText));
}

void WizardMessages::MemoryFailure() {
    // A system failure: an ownerless box with the system's own caption.
    BoxStyle style;
    style.icon = BoxIcon::Error;
    // An empty caption would mean the dialog's own, so the system caption is passed explicitly.
    reporter_.ShowBox(Coded(kSystemErrorText, kMemoryFailureText), LoadString(kSystemErrorCaption),
                      style);
}

void WizardMessages::Duplicate(const std::string&) {
    Line(Coded(kCodedFilesError, kDuplicateText));
}

void WizardMessages::TableFull(const std::string&) {
    Line(Coded(kCodedFilesError, kTableFullText));
}

void WizardMessages::NoFileMarked() {}

void WizardMessages::NoModuleTried() {}

void WizardMessages::MappedToMany(const ModuleInfo& module, bool automatic) {
    // Only automatic pairing gets the coded line; otherwise the base message stands.
    if (automatic) {
        PreparingError(kMappedToMany);
    } else {
        MessagePolicy::MappedToMany(module, automatic);
    }
}

void WizardMessages::MatchListFull(const FileRecord&, const ModuleInfo&, int) {
    PreparingError(kMatchListFull);
}

void WizardMessages::UpgradeVersionMismatch(const FileRecord&, const ModuleInfo&, bool shortName) {
    // For example, a shortName of true selects text 4155, false 4119.
    PreparingError(shortName ? kUpgradeVersionMismatchShort : kUpgradeVersionMismatch);
}

void WizardMessages::NothingPaired() {
    Line(Coded(kPreparingFailed, kNothingPaired));
}

}  // namespace quorvane
