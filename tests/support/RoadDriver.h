#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/CMessageLoop.h"
#include "platform/ForwardingEvents.h"
#include "platform/LoopWindow.h"
#include "platform/WindowHandler.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"

namespace quorvane::test {

// The Standard dialog's owner without its window, as quorvane-cli's: the road's workers report
// to it on the loop's thread, and it hands their events to the road. It records which match
// entries were reported upgraded and failed, and answers boxes through answer (true: Yes, OK or
// Retry; false: No or Cancel); without one every box gets its first button. The master choice
// takes the first device.
class RoadOwner : public WindowHandler, public ForwardingEvents {
public:
    using Answer = std::function<bool(const std::string& text)>;

    void SetRoad(CStandardRoad* road) { ForwardTo(road); }
    void SetAnswer(Answer answer) { answer_ = std::move(answer); }

    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override;
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override;
    void OnTimer(int) override {}

    // Whether the entry was reported upgraded (ModuleSucceeded) or failed, ever since the
    // last Clear.
    bool ReportedSucceeded(int entry) const;
    bool ReportedFailed(int entry) const;
    const std::vector<std::string>& Boxes() const { return boxes_; }
    void Clear();

private:
    Answer answer_;
    std::vector<int> succeeded_;
    std::vector<int> failed_;
    std::vector<std::string> boxes_;
};

// How one drive along the road ended.
struct RoadOutcome {
    bool searched = false;  // the search ended
    bool upgraded = false;  // the upgrade started and ended
    bool inTime = true;     // nothing outlived the time limit
    int jobResult = -1;     // the job's result when upgraded
};

// The Standard road once, from a worksheet to the end of its upgrade, on the loop's thread:
// LoadWorksheet, the datagram port (the worksheet has no key for it), Load & Test, the serial
// detection for a serial worksheet, the search, and the upgrade as soon as it is enabled. Stops
// after timeoutMs in all; a search or run still going then is cancelled (waited for 10 s).
RoadOutcome DriveStandardRoad(CMessageLoop& loop, CUpgradeSession& session, CStandardRoad& road,
                              const std::string& worksheetPath, int udpPort, int timeoutMs);

}  // namespace quorvane::test
