#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session/WizardView.h"

namespace quorvane::test {

// A recording view of the wizard's pages: every call becomes an event, in order ("page",
// "rows", "repaint", "show row: N", "end: ok", "end: cancel"). onEvent, when set, runs after
// each event is recorded, so a test can look at the road at that moment.
class RecordingWizardView : public WizardView {
public:
    void PageChanged() override { Record("page"); }
    void DeviceListChanged() override { Record("rows"); }
    void RepaintDeviceList() override { Record("repaint"); }
    void ShowModuleRow(int module) override { Record("show row: " + std::to_string(module)); }
    void EndDialog(bool ok) override { Record(ok ? "end: ok" : "end: cancel"); }

    const std::vector<std::string>& Events() const { return events_; }
    int Count(const std::string& event) const;
    void Clear() { events_.clear(); }

    std::function<void(const std::string& event)> onEvent;

private:
    void Record(const std::string& event);

    std::vector<std::string> events_;
};

}  // namespace quorvane::test
