#pragma once

#include <string>

namespace quorvane {

// How the launcher opens the Standard and Advanced upgrade dialogs: each is constructed with no
// parent, given the "Check Firmware Version" state (1 checked, 0 not) and the log directory,
// shown modally, and destroyed when it closes. Tests put a recorder in its place.
class UpgradeDialogRunner {
public:
    virtual ~UpgradeDialogRunner() = default;

    virtual void RunStandard(int checkFirmwareVersion, const std::string& logDirectory) = 0;
    virtual void RunAdvanced(int checkFirmwareVersion, const std::string& logDirectory) = 0;
};

}  // namespace quorvane
