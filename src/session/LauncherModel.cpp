#include "session/LauncherModel.h"

#include "platform/PathUtil.h"
#include "platform/ProgramPath.h"
#include "session/ConfigSearch.h"
#include "session/UpgradeLog.h"

namespace quorvane {

LauncherModel::LauncherModel() : workingDirectory_(CurrentDirectory()) {
    CreateLog(workingDirectory_);
    // The file that the start's presence test found, so that a launcher started from the
    // desktop menu (in the home directory) shows the sites of the installed file.
    const std::string found =
        ConfigSearch::Find(ConfigSearch::Directories(ProgramDirectory(), workingDirectory_));
    links_.Read(found.empty() ? std::string(kConfigFileName) : found);
}

const DownloadLink* LauncherModel::LinkAt(int index) const {
    return links_.Links().Valid(index) ? &links_.Links()[index] : nullptr;
}

std::string LauncherModel::HelpFilePath() {
    return BesideProgramOrIn(JoinPath(ProgramDirectory(), kLauncherHelpName),
                             InstalledDataDirectory());
}

}  // namespace quorvane
