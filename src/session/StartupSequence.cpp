#include "session/StartupSequence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PathUtil.h"
#include "platform/ReadOnlyFile.h"
#include "platform/StringTable.h"
#include "session/ConfigSearch.h"
#include "session/DownloadLinks.h"
#include "session/UpgradeLog.h"

namespace quorvane {

namespace {

constexpr int kMsgInvalidWorksheet = 5298;
constexpr int kCodeWorksheetOpen = 4167;
constexpr int kMsgAlreadyLaunched = 10600;
constexpr int kMsgNoInstanceLock = 10601;

// The worksheet is only tried here; the wizard reads it later. A directory opens for reading
// on this system but is no file, and a FIFO must not hang the start.
bool CanOpenForReading(const std::string& path) {
    ReadOnlyFile file;
    struct stat info {};
    return file.Open(path, &info);
}

}  // namespace

bool ConfigFilePresent(const std::string& programDirectory, const std::string& currentDirectory) {
    return !ConfigSearch::Find(ConfigSearch::Directories(programDirectory, currentDirectory))
                .empty();
}

StartupResult CStartupSequence::Run(const StartupCommand& command,
                                    const std::string& currentDirectory, bool iniAbsent) {
    if (!instance_.Acquire()) {
        if (instance_.HeldElsewhere()) {
            host_.ShowErrorBox(LoadString(kMsgAlreadyLaunched));
            return StartupResult::Refused;
        }
        // A lock file that cannot be made must not keep the utility from running at all; the
        // log and the serial ports keep their own locks.
        const std::string note =
            FormatText(LoadString(kMsgNoInstanceLock), instance_.LockPath().c_str(),
                       instance_.Failure().c_str());
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    if (command.IsOpenFile()) {
        return RunWizardPath(command.fileName, currentDirectory, iniAbsent);
    }
    return RunLauncherPath(iniAbsent);
}

StartupResult CStartupSequence::RunWizardPath(const std::string& worksheet,
                                              const std::string& currentDirectory, bool iniAbsent) {
    host_.MakeWizard();
    CreateLog(currentDirectory);
    // Relative names are taken against the directory read at start, before anything moved.
    const std::string fullPath = FullPathIn(currentDirectory, worksheet);
    if (!CanOpenForReading(fullPath)) {
        host_.ShowErrorBox(FormatText(LoadString(kMsgInvalidWorksheet), kCodeWorksheetOpen));
        host_.DropWizard();
        return StartupResult::Refused;
    }
    host_.RunWizard(currentDirectory, fullPath, iniAbsent);
    return StartupResult::Done;
}

StartupResult CStartupSequence::RunLauncherPath(bool iniAbsent) {
    host_.MakeLauncher();
    host_.MakePasswordDialog();
    if (iniAbsent) {
        return StartupResult::Done;
    }
    if (!host_.RunPasswordDialog()) {
        return StartupResult::Refused;
    }
    host_.RunLauncher();
    return StartupResult::Done;
}

}  // namespace quorvane
