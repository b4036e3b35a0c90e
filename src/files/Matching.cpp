#include "files/Matching.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "discovery/ModuleNaming.h"
#include "files/WorksheetSettings.h"

namespace quorvane {

namespace {

// A fixed-width text field up to its first NUL, never past its width.
template <size_t N>
std::string_view Field(const char (&text)[N]) {
    return {text, strnlen(text, N - 1)};
}

// Folds only A to Z, so the order of two keys does not depend on the locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Negative, 0 or positive as a sorts before, with or after b, ignoring case; a key that is the
// beginning of the other sorts first.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so that bytes above 0x7F sort after the ASCII characters whether
        // or not char is signed.
        auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? EqualsIgnoringCase(a, b) : a == b;
}

// The file's release flag decides for both sides whether the release texts take part.
std::string Key(const FileRecord& file, std::string_view version, std::string_view release) {
    // Version "102" with release "R001" gives "102R001" when the flag is 1 and "102" otherwise.
    // Against a module at "102" and "R000" the file is therefore newer in the first case and
    // merely equal in the second.
    std::string key(version);
    if (file.releaseFlag == 1) {
        key += release;
    }
    return key;
}

}  // namespace

CFileMatcher::CFileMatcher(FileTable& files, ModuleTable& modules, MatchTable& matches,
                           MatchNotices& notices, const MatchRules& rules)
    : files_(files), modules_(modules), matches_(matches), notices_(notices), rules_(rules) {}

// Copies the two values that choose between short and long message forms. They take no part in
// deciding which file fits which module.
void CFileMatcher::SetMasterDevice(const DeviceEntry& master) {
    masterKind_ = master.kind;
    masterProtoByte_ = master.protoByte;
}

bool CFileMatcher::FitsModel(const FileRecord& file, const ModuleInfo& module, bool ignoreCase) {
    return SameText(Field(file.model), Field(module.model), ignoreCase);
}

bool CFileMatcher::FitsHardware(const FileRecord& file, const ModuleInfo& module, bool ignoreCase) {
    return SameText(Field(file.hwModule), Field(module.hwModule), ignoreCase);
}

// Letter case never counts here, unlike in the model and hardware tests, where the caller decides.
// A file whose check flag is 0 fits any upgrade version.
bool CFileMatcher::FitsUpgradeVersion(const FileRecord& file, const ModuleInfo& module) {
    if (file.checkUpgradeVersion == 0) {
        return true;
    }
    return EqualsIgnoringCase(
        Key(file, Field(file.upgradeVersion), Field(file.upgradeRelease)),
        Key(file, Field(module.upgradeVersion), Field(module.upgradeRelease)));
}

// Strictly newer: equal keys give false and lead to the "not newer" handling. The keys are
// compared as text, character by character, so "110" is newer than "102" because the second
// characters decide.
bool CFileMatcher::IsNewer(const FileRecord& file, const ModuleInfo& module) {
    return CompareIgnoringCase(Key(file, Field(file.fwVersion), Field(file.fwRelease)),
                               Key(file, Field(module.fwVersion), Field(module.fwRelease))) > 0;
}

bool CFileMatcher::UsesShortName() const {
    return UsesShortNaming(masterKind_, masterProtoByte_);
}

std::string CFileMatcher::DisplayName(const ModuleInfo& module) const {
    return ModuleDisplayName(module, masterKind_, masterProtoByte_);
}

bool CFileMatcher::PairMarkedFile(PairMode mode) {
    int fileIndex = -1;
    for (int i = 0; i < files_.count; ++i) {
        if (files_[i].selected) {
            fileIndex = i;
            break;
        }
    }
    if (fileIndex < 0) {
        notices_.NoFileMarked();
        return false;
    }
    const FileRecord& file = files_[fileIndex];
    if (mode == PairMode::Manual) {
        if ((file.state & FileLoaded) != 0) {
            notices_.LoadAndTestFirst();
            return false;
        }
        if ((file.state & FileFailed) != 0) {
            notices_.FileNotPassed(file);
            return false;
        }
        if (modules_.count == 0) {
            notices_.NoModules();
            return false;
        }
    }

    std::vector<int> chosen;
    bool tried = false;
    for (int m = 0; m < modules_.count; ++m) {
        ModuleInfo& module = modules_[m];
        if ((module.matchState & ModuleSelectedMark) == 0) {
            continue;
        }
        Choice choice = TryModule(file, module, mode, static_cast<int>(chosen.size()), tried);
        if (choice == Choice::Abort) {
            return false;
        }
        if (choice == Choice::Take) {
            chosen.push_back(m);
        }
    }
    if (chosen.empty()) {
        if (!tried) {
            notices_.NoModuleTried();
        }
        return false;
    }
    RecordPairs(fileIndex, chosen);
    return true;
}

CFileMatcher::Choice CFileMatcher::TryModule(const FileRecord& file, ModuleInfo& module,
                                             PairMode mode, int chosen, bool& tried) {
    const bool manual = mode == PairMode::Manual;
    if (module.matchedFiles > 1) {
        notices_.MappedToMany(module, !manual);
        return manual ? Choice::Skip : Choice::Abort;
    }
    tried = true;
    // The automatic pairing only meets files that its marking step found to fit, apart from
    // letter case; the differences are reported for the user's own choice only.
    std::optional<MatchDifference> difference;
    if (!FitsModel(file, module, false)) {
        difference = MatchDifference::Model;
    } else if (!FitsHardware(file, module, false)) {
        difference = MatchDifference::Hardware;
    } else if (!FitsUpgradeVersion(file, module)) {
        difference = MatchDifference::UpgradeVersion;
    }
    if (difference) {
        if (manual) {
            notices_.Differs(*difference, file, module);
        }
        return Choice::Skip;
    }
    // Checked before the version question, so that the user is not asked about a pair that
    // could not be kept.
    if (matches_.count + chosen >= MatchTable::kCapacity) {
        notices_.MatchListFull(file, module, MatchTable::kCapacity);
        return Choice::Skip;
    }
    if (IsNewer(file, module)) {
        return Choice::Take;
    }
    return DecideNotNewer(file, module, mode);
}

CFileMatcher::Choice CFileMatcher::DecideNotNewer(const FileRecord& file, const ModuleInfo& module,
                                                  PairMode mode) {
    if (rules_.jobAsksAboutOlderFiles && mode == PairMode::Automatic) {
        // The upgrade job asks the user about it, module by module.
        notices_.OlderFileLeftToJob(DisplayName(module));
        return Choice::Take;
    }
    notices_.NotNewer(file, module);
    if (mode == PairMode::Manual) {
        if (skipVersionCheck_) {
            return Choice::Take;
        }
        return notices_.AskTakeOlderFile(file) ? Choice::Take : Choice::Skip;
    }
    if (skipVersionCheck_ || mismatchAgreed_) {
        return Choice::Take;
    }
    if (notices_.AskMatchOlderFiles()) {
        mismatchAgreed_ = true;
        return Choice::Take;
    }
    return Choice::Skip;
}

// Keeps the rule that the removal methods rely on: each match entry counts once in its file's
// matchUses and once in its module's matchedFiles.
void CFileMatcher::RecordPairs(int fileIndex, const std::vector<int>& chosen) {
    int recorded = 0;
    for (int m : chosen) {
        // The counts change only after the entry is in the table; a refused entry ends the loop
        // before its module is touched.
        if (!matches_.Add(MatchEntry{fileIndex, m, RowMatched})) {
            break;
        }
        ModuleInfo& module = modules_[m];
        ++module.matchedFiles;
        module.matchState = 1;
        ++recorded;
    }
    FileRecord& file = files_[fileIndex];
    // Added to, not assigned, because the file may already have entries from earlier calls.
    file.matchUses += recorded;
    file.state = FileMatched;
    ClearFileMarks();
}

bool CFileMatcher::MarkFilesForModule(int moduleIndex, MarkVariant variant) {
    if (!modules_.Valid(moduleIndex)) {
        return false;
    }
    const bool click = variant == MarkVariant::Click;
    if (click) {
        ClearModuleMarks();
        ClearFileMarks();
    }
    const ModuleInfo& module = modules_[moduleIndex];
    if (module.matchedFiles >= 1 || files_.count == 0) {
        return false;
    }
    ClearFileMarks();
    bool marked = false;
    for (int i = 0; i < files_.count; ++i) {
        FileRecord& file = files_[i];
        // A click offers only files that are not paired yet.
        if (click && file.state != FilePassed) {
            continue;
        }
        if (!FitsModel(file, module, true) || !FitsHardware(file, module, true)) {
            continue;
        }
        if (!FitsUpgradeVersion(file, module)) {
            notices_.UpgradeVersionMismatch(file, module, UsesShortName());
            continue;
        }
        if (!click) {
            // The automatic pairing makes the newer test and asks about it.
            if (file.IsTested()) {
                file.selected = true;
                marked = true;
            }
        } else if (IsNewer(file, module) || skipVersionCheck_) {
            file.selected = true;
            marked = true;
        } else {
            notices_.NotMarkedAsOlder(file, module);
        }
    }
    return marked;
}

bool CFileMatcher::MarkModulesForFile(int fileIndex) {
    if (!files_.Valid(fileIndex) || !files_[fileIndex].IsTested()) {
        ClearModuleMarks();
        return false;
    }
    if (modules_.count == 0) {
        return false;
    }
    ClearModuleMarks();
    const FileRecord& file = files_[fileIndex];
    bool marked = false;
    for (int m = 0; m < modules_.count; ++m) {
        ModuleInfo& module = modules_[m];
        if (!FitsModel(file, module, true) || !FitsHardware(file, module, true)) {
            continue;
        }
        if (!FitsUpgradeVersion(file, module)) {
            notices_.UpgradeVersionMismatch(file, module, UsesShortName());
            continue;
        }
        if (IsNewer(file, module) || skipVersionCheck_) {
            if (module.matchState == 0) {
                module.matchState |= ModuleSelectedMark;
                marked = true;
            }
        } else {
            notices_.NotMarkedAsOlder(file, module);
        }
    }
    return marked;
}

int CFileMatcher::AutoMatch() {
    mismatchAgreed_ = false;
    ClearModuleMarks();
    const int before = matches_.count;
    for (int m = 0; m < modules_.count; ++m) {
        modules_[m].matchState |= ModuleSelectedMark;
        if (MarkFilesForModule(m, MarkVariant::Automatic)) {
            PairMarkedFile(PairMode::Automatic);
        }
        modules_[m].matchState &= ~ModuleSelectedMark;
    }
    // A refused pair leaves its candidates marked; the loop has already cleared the modules.
    ClearFileMarks();
    if (matches_.count == 0) {
        notices_.NothingPaired();
    }
    return matches_.count - before;
}

bool CFileMatcher::RemoveMatches(const std::vector<int>& rows) {
    std::vector<int> picked;
    for (int row : rows) {
        if (matches_.Valid(row)) {
            picked.push_back(row);
        }
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    if (picked.empty()) {
        notices_.NoMatchRowChosen();
        return false;
    }
    for (int row : picked) {
        const MatchEntry& entry = matches_[row];
        if (files_.Valid(entry.fileIndex)) {
            FileRecord& file = files_[entry.fileIndex];
            if (file.matchUses > 0) {
                --file.matchUses;
            }
            if (file.matchUses == 0) {
                file.state = FilePassed;
                file.selected = false;
            }
        }
        if (modules_.Valid(entry.moduleIndex)) {
            ModuleInfo& module = modules_[entry.moduleIndex];
            if (module.matchedFiles > 0) {
                --module.matchedFiles;
            }
            if (module.matchedFiles == 0) {
                module.matchState = 0;
            }
        }
    }
    // From the back, so that the rows still to remove keep their indexes.
    for (auto row = picked.rbegin(); row != picked.rend(); ++row) {
        matches_.RemoveAt(*row);
    }
    return true;
}

// The counts are set straight to 0 instead of being counted down, since no entry will be left.
// Files and modules that no entry names are not touched, so a failed file keeps its state.
bool CFileMatcher::RemoveAllMatches() {
    if (matches_.count == 0) {
        return false;
    }
    for (int i = 0; i < matches_.count; ++i) {
        // The records must be reset before the table is cleared, because the entries are what
        // leads to them.
        const MatchEntry& entry = matches_[i];
        if (files_.Valid(entry.fileIndex)) {
            FileRecord& file = files_[entry.fileIndex];
            file.state = FilePassed;
            file.selected = false;
            file.matchUses = 0;
        }
        if (modules_.Valid(entry.moduleIndex)) {
            ModuleInfo& module = modules_[entry.moduleIndex];
            module.matchedFiles = 0;
            module.matchState = 0;
        }
    }
    matches_.Clear();
    return true;
}

void CFileMatcher::ClearFileMarks() {
    for (int i = 0; i < files_.count; ++i) {
        files_[i].selected = false;
    }
}

void CFileMatcher::ClearModuleMarks() {
    for (int m = 0; m < modules_.count; ++m) {
        // Clears the mark bit alone and keeps the pairing state: 0x81 becomes 1, 0x80 becomes 0.
        modules_[m].matchState &= ~ModuleSelectedMark;
    }
}

bool CFileMatcher::AnyFileMarked() const {
    for (int i = 0; i < files_.count; ++i) {
        if (files_[i].selected) {
            return true;
        }
    }
    return false;
}

bool CFileMatcher::AnyModuleMarked() const {
    for (int m = 0; m < modules_.count; ++m) {
        if ((modules_[m].matchState & ModuleSelectedMark) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvane
