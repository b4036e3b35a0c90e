#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/DeviceEntry.h"
#include "discovery/DiscoveryTables.h"
#include "discovery/ModuleInfo.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "files/MatchNotices.h"

namespace quorvane {

// Pairs tested upgrade files with the modules they fit, and undoes pairs. It works on the
// session's file, module and match tables and on the selected marks of files and modules (never
// on the selection of list controls); every message and question goes through the notices. The
// session's view refreshes its lists after the operations that return true. What differs between
// the dialogs in pairing.
struct MatchRules {
    // The automatic pairing takes a file that is not newer without asking: the upgrade job
    // asks about it later, module by module.
    bool jobAsksAboutOlderFiles = false;
};

class CFileMatcher {
public:
    enum class PairMode { Manual, Automatic };
    enum class MarkVariant { Automatic, Click };

    CFileMatcher(FileTable& files, ModuleTable& modules, MatchTable& matches, MatchNotices& notices,
                 const MatchRules& rules);

    // Set when the launcher's "Check Firmware Version" box was unchecked: older files are then
    // paired without a question. The wizard ignores it (its upgrade job asks instead).
    void SetSkipVersionCheck(bool skip) { skipVersionCheck_ = skip; }
    // The chosen master device, whose kind and protocol byte pick a module's display name.
    void SetMasterDevice(const DeviceEntry& master);
    // Set once the user agreed, during the current AutoMatch, to pair despite an older file.
    bool MismatchAgreed() const { return mismatchAgreed_; }

    // Pairs the first marked file with every marked module that passes the tests; true when at
    // least one pair was recorded (the match list then needs rebuilding).
    bool PairMarkedFile(PairMode mode);
    // Marks the files that module may be paired with; true when it marked at least one.
    bool MarkFilesForModule(int module, MarkVariant variant);
    // Marks the free modules that file may be paired with; true when it marked at least one.
    bool MarkModulesForFile(int file);
    // Pairs every free module with its first fitting tested file; returns the pairs it made.
    int AutoMatch();
    // Removes the entries at the given match-list rows; false (after a box) when none is valid.
    bool RemoveMatches(const std::vector<int>& rows);
    // Removes every entry; false when there was none.
    bool RemoveAllMatches();

    void ClearFileMarks();
    void ClearModuleMarks();
    bool AnyFileMarked() const;
    bool AnyModuleMarked() const;

    // The four tests. Model and hardware compare exactly for pairing and ignoring case for
    // marking; the version keys carry the release texts only when the file has them.
    static bool FitsModel(const FileRecord& file, const ModuleInfo& module, bool ignoreCase);
    static bool FitsHardware(const FileRecord& file, const ModuleInfo& module, bool ignoreCase);
    static bool FitsUpgradeVersion(const FileRecord& file, const ModuleInfo& module);
    static bool IsNewer(const FileRecord& file, const ModuleInfo& module);

    // "%s (%s) : %s", "%s : %s" with the model, or "%s : %s" with the hardware module string
    // for the masters that name their modules by hardware only.
    std::string DisplayName(const ModuleInfo& module) const;

private:
    enum class Choice { Skip, Take, Abort };

    Choice TryModule(const FileRecord& file, ModuleInfo& module, PairMode mode, int chosen,
                     bool& tried);
    Choice DecideNotNewer(const FileRecord& file, const ModuleInfo& module, PairMode mode);
    void RecordPairs(int file, const std::vector<int>& chosen);
    bool UsesShortName() const;

    FileTable& files_;
    ModuleTable& modules_;
    MatchTable& matches_;
    MatchNotices& notices_;
    MatchRules rules_;
    bool skipVersionCheck_ = false;
    bool mismatchAgreed_ = false;
    uint8_t masterKind_ = 0;
    uint8_t masterProtoByte_ = 0;
};

}  // namespace quorvane
