#pragma once

#include <string>

#include "session/DownloadLinks.h"

namespace quorvane {

// The help file of the launcher, beside the program.
inline constexpr const char* kLauncherHelpName = "QuorvaneAdvanced.hlp";

// What the launcher window shows and hands on, without the window: the working directory
// (also the log directory of the upgrade dialogs it opens), the download links and the
// "Check Firmware Version" choice.
class LauncherModel {
public:
    // Reads the current directory, creates (empties) the upgrade log there, and reads the
    // download links from "Quorvane.ini" in it. The choice starts checked.
    LauncherModel();

    const std::string& WorkingDirectory() const { return workingDirectory_; }
    const DownloadLinks& Links() const { return links_; }
    // The link at a row of the site list; null for no row (-1) or one out of range.
    const DownloadLink* LinkAt(int index) const;

    int CheckFirmwareVersion() const { return checkFirmwareVersion_; }
    void SetCheckFirmwareVersion(bool checked) { checkFirmwareVersion_ = checked ? 1 : 0; }

    // The launcher's help file: kLauncherHelpName in the program's directory.
    static std::string HelpFilePath();

private:
    int checkFirmwareVersion_ = 1;
    std::string workingDirectory_;
    DownloadLinks links_;
};

}  // namespace quorvane
