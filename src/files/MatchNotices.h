#pragma once

#include <string>

#include "discovery/ModuleInfo.h"
#include "files/FileRecord.h"

namespace quorvane {

// The test a file failed for a module the user chose to pair it with.
enum class MatchDifference { Model, Hardware, UpgradeVersion };

// What pairing files with modules tells the one who words it, and the questions it asks, at the
// moment they come up.
class MatchNotices {
public:
    virtual ~MatchNotices() = default;
    // No file is marked for pairing.
    virtual void NoFileMarked() = 0;
    // The file to pair by hand has not been through Load & Test.
    virtual void LoadAndTestFirst() = 0;
    // The file to pair by hand failed Load & Test.
    virtual void FileNotPassed(const FileRecord& file) = 0;
    // There are no modules to pair a file with by hand.
    virtual void NoModules() = 0;
    // None of the marked modules could be tried (all were paired with several files).
    virtual void NoModuleTried() = 0;
    // The module is paired with more than one file; automatic tells which pairing met it.
    virtual void MappedToMany(const ModuleInfo& module, bool automatic) = 0;
    // The user's own choice of pair fails one of the tests.
    virtual void Differs(MatchDifference difference, const FileRecord& file,
                         const ModuleInfo& module) = 0;
    // The match table cannot take the pair.
    virtual void MatchListFull(const FileRecord& file, const ModuleInfo& module, int capacity) = 0;
    // The file is not newer than the module's firmware and the pair is taken, for the upgrade
    // job to ask about it; moduleName is the module as the master names it.
    virtual void OlderFileLeftToJob(const std::string& moduleName) = 0;
    // The file is not newer than the module's firmware.
    virtual void NotNewer(const FileRecord& file, const ModuleInfo& module) = 0;
    // Whether to pair the user's chosen file although it is not newer.
    virtual bool AskTakeOlderFile(const FileRecord& file) = 0;
    // Whether the automatic pairing may pair files that are not newer (asked once per run).
    virtual bool AskMatchOlderFiles() = 0;
    // The file's upgrade version does not fit the module's; shortName when the master names
    // its modules by hardware only.
    virtual void UpgradeVersionMismatch(const FileRecord& file, const ModuleInfo& module,
                                        bool shortName) = 0;
    // The file is not newer than the module's firmware, so it is not marked.
    virtual void NotMarkedAsOlder(const FileRecord& file, const ModuleInfo& module) = 0;
    // The automatic pairing ended with no pair at all.
    virtual void NothingPaired() = 0;
    // None of the rows to remove is a match entry.
    virtual void NoMatchRowChosen() = 0;
};

}  // namespace quorvane
