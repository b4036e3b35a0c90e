#pragma once

#include "discovery/CDeviceSearch.h"
#include "support/FakeWindow.h"

namespace quorvane::test {

// Waits (a minute at the most) for the search started with owner to post WM_DISCOVERY_DONE,
// cancels it when it did not, and joins its thread. The done message's wParam, or -1 when none
// came.
int AwaitSearchDone(CDeviceSearch& search, const FakeWindow& owner);

}  // namespace quorvane::test
