#include "support/RoadDriver.h"

#include <algorithm>
#include <chrono>

#include "support/BoxAnswers.h"

namespace quorvane::test {

void RoadOwner::ModuleSucceeded(int entry) {
    succeeded_.push_back(entry);
    ForwardingEvents::ModuleSucceeded(entry);
}

void RoadOwner::ModuleFailed(int entry) {
    failed_.push_back(entry);
    ForwardingEvents::ModuleFailed(entry);
}

BoxResult RoadOwner::OnMessageBox(const std::string& text, const std::string&, BoxStyle style) {
    boxes_.push_back(text);
    if (!answer_) {
        return FirstButtonOf(style.buttons);
    }
    const bool yes = answer_(text);
    switch (style.buttons) {
        case BoxButtons::YesNo:
            return yes ? BoxResult::Yes : BoxResult::No;
        case BoxButtons::OkCancel:
            return yes ? BoxResult::Ok : BoxResult::Cancel;
        case BoxButtons::RetryCancel:
            return yes ? BoxResult::Retry : BoxResult::Cancel;
        // Any other button set gets Ok, whatever answer_ returned.
        default:
            return BoxResult::Ok;
    }
}

MasterChoice RoadOwner::OnSelectMaster(const std::vector<std::string>&) {
    MasterChoice choice;
    choice.ok = true;
    choice.index = 0;
    return choice;
}

bool RoadOwner::ReportedSucceeded(int entry) const {
    return std::find(succeeded_.begin(), succeeded_.end(), entry) != succeeded_.end();
}

bool RoadOwner::ReportedFailed(int entry) const {
    return std::find(failed_.begin(), failed_.end(), entry) != failed_.end();
}

void RoadOwner::Clear() {
    succeeded_.clear();
    failed_.clear();
    boxes_.clear();
}

RoadOutcome DriveStandardRoad(CMessageLoop& loop, CUpgradeSession& session, CStandardRoad& road,
                              const std::string& worksheetPath, int udpPort, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remaining = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    };
    RoadOutcome outcome;
    if (!road.LoadWorksheet(worksheetPath)) {
        return outcome;
    }
    WorksheetSettings settings = session.Settings();
    settings.udpPort = udpPort;
    session.ApplySettings(settings);
    if (!road.LoadAndTest()) {
        return outcome;
    }
    if (session.Settings().useSerial != 0) {
        road.DetectSerialPort();
    }
    road.StartSearch();
    outcome.inTime = loop.RunUntil(
        [&] { return road.GetState() != CStandardRoad::State::Searching; }, remaining());
    if (outcome.inTime) {
        session.JoinSearch();
        outcome.searched = true;
        if (road.StartUpgrade()) {
            outcome.inTime = loop.RunUntil([&] { return !road.IsUpgrading(); }, remaining());
            if (outcome.inTime) {
                road.JoinJob();
                outcome.upgraded = true;
                outcome.jobResult = road.JobResult();
            }
        }
    }
    if (!outcome.inTime) {
        session.CancelSearch();
        road.ConfirmCancel();
        loop.RunUntil([&] { return !road.IsUpgrading() && !session.Search().IsRunning(); }, 10000);
    }
    return outcome;
}

}  // namespace quorvane::test
