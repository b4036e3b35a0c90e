#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "session/SessionView.h"

namespace quorvane::test {

// A recording view for sessions under test: every call becomes an event, in order ("line: T",
// "box: T", "choose: INITIAL", "refresh: files", "refresh: modules", "refresh: matches",
// "range: N", "step", "controls"). Worksheet choices and box answers come from queues; without
// one, the choice is a cancel and a box is answered with its first button. onEvent, when set,
// runs after each event is recorded, so a test can look at the session at that moment. Used
// from the owner's thread only, as a session uses its view.
class RecordingView : public SessionView {
public:
    void ShowStatusLine(const std::string& text) override;
    BoxResult ShowBox(const std::string& text, const std::string& caption, BoxStyle style) override;
    std::string ChooseWorksheet(const std::string& initialName) override;
    void RefreshFileList() override;
    void RefreshModuleList() override;
    void RefreshMatchList() override;
    void SetProgressRange(int steps) override;
    void StepProgress() override;
    void UpdateControls() override;

    void QueueWorksheetChoice(const std::string& path);
    void QueueBoxAnswer(BoxResult answer);

    const std::vector<std::string>& Events() const { return events_; }
    // The status lines and the box texts, in order.
    const std::vector<std::string>& Lines() const { return lines_; }
    const std::vector<std::string>& Boxes() const { return boxes_; }
    void Clear();

    std::function<void(const std::string& event)> onEvent;

private:
    void Record(const std::string& event);

    std::vector<std::string> events_;
    std::vector<std::string> lines_;
    std::vector<std::string> boxes_;
    std::deque<std::string> choices_;
    std::deque<BoxResult> answers_;
};

}  // namespace quorvane::test
