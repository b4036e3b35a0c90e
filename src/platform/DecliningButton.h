#pragma once

#include "platform/Window.h"

namespace quorvane {

// The button that declines a box with these buttons (Cancel, No; Ok for a box that has only
// Ok): the answer an owner gives when it can no longer ask the user, so that a worker waiting
// for the answer takes the cautious way and comes to its end.
BoxResult DecliningButton(BoxButtons buttons);

}  // namespace quorvane
