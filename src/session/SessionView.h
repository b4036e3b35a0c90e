#pragma once

#include <string>

#include "platform/StringTable.h"
#include "platform/Window.h"

namespace quorvane {

// What a session asks of the window (or console) that shows it: only what a view can do. The
// session calls it on the owner's thread, never from a worker.
inline constexpr int kMsgLogWriteFailed = 11505;

class SessionView {
public:
    virtual ~SessionView() = default;

    // Appends a line to the status list and brings it into view.
    virtual void ShowStatusLine(const std::string& text) = 0;
    // A write to the log at path failed for reason; said once per run. A window shows it as a
    // status line (not logged: the log is what failed).
    virtual void ShowLogWriteFailure(const std::string& path, const std::string& reason) {
        ShowStatusLine(FormatText(LoadString(kMsgLogWriteFailed), path.c_str(), reason.c_str()));
    }
    // A modal box (an empty caption means the view's own); returns the button pressed.
    virtual BoxResult ShowBox(const std::string& text, const std::string& caption,
                              BoxStyle style) = 0;
    // The worksheet file dialog ("Worksheet Files (*.uws)" and all files), opened with
    // initialName; the chosen path, or empty when the user cancelled.
    virtual std::string ChooseWorksheet(const std::string& initialName) = 0;
    // The session's file, module or match table changed: rebuild that list from it.
    virtual void RefreshFileList() = 0;
    virtual void RefreshModuleList() = 0;
    virtual void RefreshMatchList() = 0;
    // The progress bar: range 0..steps at position 0 (0 resets it), and one step further.
    virtual void SetProgressRange(int steps) = 0;
    virtual void StepProgress() = 0;
    // A step of the session ended: enable and disable the controls by the view's own rules,
    // and show the communication settings.
    virtual void UpdateControls() = 0;
};

}  // namespace quorvane
