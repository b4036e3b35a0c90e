#include "session/MessagePolicy.h"

#include <cstring>
#include <string_view>

#include "discovery/ModuleAddress.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"
#include "session/AdvancedMessages.h"
#include "session/StandardMessages.h"
#include "session/WizardMessages.h"

namespace quorvane {

namespace {

constexpr int kLoadingLine = 9100;
constexpr int kPassedLine = 9101;

constexpr int kOpenFailureText = 4864;
constexpr int kDuplicateText = 4868;
constexpr int kTableFullText = 9200;
constexpr int kTooLargeText = 9201;
constexpr int kOutOfRangeLine = 11401;

enum : int {
    kUpgradeVersionMismatch = 4119,
    kMappedToMany = 4872,
    kSelectFile = 9300,
    kLoadAndTestFirst = 9301,
    kFileNotPassed = 9302,
    kSelectDevice = 9303,
    kDifferentModel = 9304,
    kDifferentHardware = 9305,
    kDifferentUpgradeVersion = 9306,
    kNotNewerThanModule = 9307,
    kNotNewerContinue = 9308,
    kMismatchesMatchAnyway = 9309,
    kPreparingError = 9310,
    kNotNewerThanDevice = 9311,
    kNotNewerThanDeviceFirmware = 9312,
    kSelectMatchRow = 9313,
    kMatchListFull = 9314,
};

// A fixed-width text field up to its first NUL, never past its width, as the texts show it.
template <size_t N>
std::string FieldText(const char (&text)[N]) {
    return ShownText(std::string_view(text, strnlen(text, N - 1)));
}

}  // namespace

std::unique_ptr<MessagePolicy> MessagePolicy::For(DialogStyle style, StatusReporter& reporter) {
    switch (style) {
        case DialogStyle::Advanced:
            return std::make_unique<AdvancedMessages>(reporter);
        case DialogStyle::Standard:
            return std::make_unique<StandardMessages>(reporter);
        case DialogStyle::Wizard:
            break;
    }
    return std::make_unique<WizardMessages>(reporter);
}

int MessagePolicy::ProblemText(FileProblem problem) {
    switch (problem) {
        case FileProblem::None:
        case FileProblem::Failed:
            break;
        case FileProblem::OpenFailed:
            return kOpenErrorLine;
        case FileProblem::TooSmall:
            return 4148;
        case FileProblem::Corrupt:
            return 4149;
        case FileProblem::TooShortToSend:
            return 9104;
        case FileProblem::NoBlockSize:
            return 9105;
        case FileProblem::TooManyPackets:
            return 9106;
        case FileProblem::TooLarge:
            return 9107;
        case FileProblem::ChangedWhileRead:
            return 9108;
    }
    return kFileFailedLine;
}

std::string MessagePolicy::WithName(int id, const FileRecord& file) {
    return FormatText(LoadString(id), file.name.c_str());
}

std::string MessagePolicy::Coded(int lineId, int code) {
    return FormatText(LoadString(lineId), code);
}

std::string MessagePolicy::Model(const ModuleInfo& module) {
    return FieldText(module.model);
}

std::string MessagePolicy::Hardware(const ModuleInfo& module) {
    return FieldText(module.hwModule);
}

std::string MessagePolicy::Address(const ModuleInfo& module) {
    return MidText(module.mid, module.addressLength);
}

void MessagePolicy::Line(const std::string& text) {
    reporter_.AppendStatusLine(true, text);
}

void MessagePolicy::Box(const std::string& text, BoxIcon icon) {
    BoxStyle style;
    style.icon = icon;
    reporter_.ShowBox(text, "", style);
}

void MessagePolicy::ErrorBox(const std::string& text) {
    Box(text, BoxIcon::Error);
}

void MessagePolicy::WarningBox(const std::string& text) {
    Box(text, BoxIcon::Warning);
}

bool MessagePolicy::Ask(const std::string& text) {
    return reporter_.ShowBox(text, "", BoxStyle{BoxButtons::YesNo, BoxIcon::Question, 0}) ==
           BoxResult::Yes;
}

void MessagePolicy::PreparingError(int code) {
    Line(Coded(kPreparingError, code));
}

void MessagePolicy::HeaderFailed(const FileRecord& file, FileProblem problem) {
    Line(WithName(ProblemText(problem), file));
}

void MessagePolicy::FileTesting(const FileRecord& file) {
    Line(WithName(kLoadingLine, file));
}

void MessagePolicy::FileTested(const FileRecord& file, const FileTestOutcome& outcome) {
    switch (outcome.result) {
        case FileTestResult::Passed:
            Line(WithName(kPassedLine, file));
            break;
        case FileTestResult::HeaderFailed:
            HeaderFailed(file, outcome.problem);
            break;
        case FileTestResult::Failed:
            TestFailed(file, ProblemText(outcome.problem));
            break;
    }
}

void MessagePolicy::WorksheetUnreadable(const std::string& fileName) {
    ErrorBox(FormatText(LoadString(kOpenFailureText), fileName.c_str()));
}

void MessagePolicy::WorksheetTooLarge(const std::string& fileName) {
    ErrorBox(FormatText(LoadString(kTooLargeText), fileName.c_str(),
                        static_cast<int>(kMaxWorksheetBytes)));
}

void MessagePolicy::Duplicate(const std::string& writtenPath) {
    WarningBox(FormatText(LoadString(kDuplicateText), writtenPath.c_str()));
}

void MessagePolicy::TableFull(const std::string& fileName) {
    WarningBox(FormatText(LoadString(kTableFullText), fileName.c_str(), kFileTableCapacity));
}

void MessagePolicy::OutOfRange(const WorksheetValueOutOfRange& bad) {
    Line(FormatText(LoadString(kOutOfRangeLine), bad.line, bad.key, bad.value, bad.range.low,
                    bad.range.high, bad.used));
}

void MessagePolicy::NoFileMarked() {
    WarningBox(LoadString(kSelectFile));
}

void MessagePolicy::LoadAndTestFirst() {
    WarningBox(LoadString(kLoadAndTestFirst));
}

void MessagePolicy::FileNotPassed(const FileRecord& file) {
    WarningBox(WithName(kFileNotPassed, file));
}

void MessagePolicy::NoModules() {
    WarningBox(LoadString(kSelectDevice));
}

void MessagePolicy::NoModuleTried() {
    WarningBox(LoadString(kSelectDevice));
}

void MessagePolicy::MappedToMany(const ModuleInfo& module, bool) {
    WarningBox(
        FormatText(LoadString(kMappedToMany), Model(module).c_str(), Hardware(module).c_str()));
}

void MessagePolicy::Differs(MatchDifference difference, const FileRecord& file,
                            const ModuleInfo& module) {
    int id = kDifferentModel;
    if (difference == MatchDifference::Hardware) {
        id = kDifferentHardware;
    } else if (difference == MatchDifference::UpgradeVersion) {
        id = kDifferentUpgradeVersion;
    }
    Line(FormatText(LoadString(id), Model(module).c_str(), Hardware(module).c_str(),
                    file.name.c_str()));
}

void MessagePolicy::MatchListFull(const FileRecord& file, const ModuleInfo& module, int capacity) {
    Line(FormatText(LoadString(kMatchListFull), capacity, file.name.c_str(), Model(module).c_str(),
                    Hardware(module).c_str(), Address(module).c_str()));
}

void MessagePolicy::OlderFileLeftToJob(const std::string& moduleName) {
    Line(FormatText(LoadString(kNotNewerThanDevice), moduleName.c_str()));
}

void MessagePolicy::NotNewer(const FileRecord& file, const ModuleInfo& module) {
    Line(FormatText(LoadString(kNotNewerThanModule), file.name.c_str(), Model(module).c_str(),
                    Hardware(module).c_str(), Address(module).c_str()));
}

bool MessagePolicy::AskTakeOlderFile(const FileRecord& file) {
    return Ask(WithName(kNotNewerContinue, file));
}

bool MessagePolicy::AskMatchOlderFiles() {
    return Ask(LoadString(kMismatchesMatchAnyway));
}

void MessagePolicy::UpgradeVersionMismatch(const FileRecord& file, const ModuleInfo& module, bool) {
    Line(FormatText(LoadString(kUpgradeVersionMismatch), file.name.c_str(), Model(module).c_str(),
                    Hardware(module).c_str(), Address(module).c_str()));
}

void MessagePolicy::NotMarkedAsOlder(const FileRecord& file, const ModuleInfo& module) {
    Line(FormatText(LoadString(kNotNewerThanDeviceFirmware), file.name.c_str(),
                    Model(module).c_str(), Hardware(module).c_str()));
}

void MessagePolicy::NoMatchRowChosen() {
    WarningBox(LoadString(kSelectMatchRow));
}

}  // namespace quorvane
