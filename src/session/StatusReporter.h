#pragma once

#include <string>

#include "platform/Window.h"

namespace quorvane {

// What the file, worksheet and matching operations need from the session that runs them: the
// status list (and the log) and modal boxes. The session implements it over its view.
class StatusReporter {
public:
    virtual ~StatusReporter() = default;
    // Shows a status line; with log set it is also written to the upgrade log.
    virtual void AppendStatusLine(bool log, const std::string& text) = 0;
    // Shows a modal box (an empty caption means the dialog's own) and returns the button.
    virtual BoxResult ShowBox(const std::string& text, const std::string& caption,
                              BoxStyle style) = 0;
};

}  // namespace quorvane
