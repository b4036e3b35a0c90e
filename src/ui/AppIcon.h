#pragma once

#include <QIcon>

namespace quorvane {

// The application icon (the launcher's window icon and the About box's picture), from the
// program's own resources.
QIcon ApplicationIcon();

}  // namespace quorvane
