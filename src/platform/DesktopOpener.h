#pragma once

#include <string>

namespace quorvane {

// Opens target (a URL or a file) with the desktop's preferred program through "xdg-open".
// The target is passed as one argument, never through a shell. Returns at once: true when the
// opener was started, false when it could not be (not installed, empty target). The opener's
// own later failure is not reported.
bool OpenWithDesktop(const std::string& target);
// The same with another opener program (a name looked up in PATH, or a path).
bool OpenWithDesktop(const std::string& target, const std::string& opener);

}  // namespace quorvane
