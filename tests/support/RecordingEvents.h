#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/OwnerEvents.h"

namespace quorvane::test {

// Records every event it receives as a line: "StatusText <logIt> <text>", "ProgressRange <n>",
// "ProgressStep", "DiscoveryDone <complete>", "UpgradeDone <result>", "ModuleBusy <i>" and so
// on, so that a handler under test shows what reached it, with what, in which order.
class RecordingEvents : public virtual OwnerEvents {
public:
    void StatusText(std::string_view text, bool logIt) override;
    void ProgressRange(int steps) override;
    void ProgressStep() override;
    void DiscoveryDone(bool complete) override;
    void UpgradeDone(int result) override;
    void ModuleBusy(int module) override;
    void ModuleSucceeded(int entry) override;
    void ModuleFailed(int entry) override;
    void ModuleIdle(int entry) override;

    std::vector<std::string> events;

protected:
    // Called with each line; the default keeps it in events.
    virtual void Record(std::string line);
};

}  // namespace quorvane::test
