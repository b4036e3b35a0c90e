#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "platform/WindowHandler.h"
#include "session/UpgradeLog.h"

namespace quorvane {

// The owner of the tool's workers, behind a LoopWindow on the main thread: status lines go to
// the console and, when the worker asks for it, to the upgrade log; progress to the console's
// bar; boxes and the master choice to the console's questions. The end of a search is kept so
// that the main thread knows when to stop running the loop.
class ConsoleOwner : public WindowHandler {
public:
    explicit ConsoleOwner(Console& console);
    ConsoleOwner(const ConsoleOwner&) = delete;
    ConsoleOwner& operator=(const ConsoleOwner&) = delete;

    // Opens the existing log in directory for appending; a log that cannot be opened is not
    // an error: the lines are still shown, only not logged.
    void OpenLog(const std::string& directory) { log_.OpenLog(directory); }
    // Shows a status line, and writes it with CR LF to the open log when log is set.
    void AppendStatusLine(bool log, const std::string& text);

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override;
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override;
    void OnTimer(int id) override;

    // Whether WM_DISCOVERY_DONE has arrived since the last reset, and its wParam.
    bool DiscoveryDone() const { return discoveryDone_; }
    int DiscoveryResult() const { return discoveryResult_; }
    void ResetDiscovery();

private:
    Console& console_;
    UpgradeLog log_;
    bool discoveryDone_ = false;
    int discoveryResult_ = 0;
};

}  // namespace quorvane
