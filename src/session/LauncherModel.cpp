#include "session/LauncherModel.h"

#include "platform/PathUtil.h"
#include "platform/ProgramPath.h"
#include "session/UpgradeLog.h"

namespace quorvane {

LauncherModel::LauncherModel() : workingDirectory_(CurrentDirectory()) {
    CreateLog(workingDirectory_);
    // By its bare name, so from the current directory, even when the start found the file
    // beside the program only.
    links_.Read(kConfigFileName);
}

const DownloadLink* LauncherModel::LinkAt(int index) const {
    return links_.Links().Valid(index) ? &links_.Links()[index] : nullptr;
}

std::string LauncherModel::HelpFilePath() {
    return JoinPath(ProgramDirectory(), kLauncherHelpName);
}

}  // namespace quorvane
