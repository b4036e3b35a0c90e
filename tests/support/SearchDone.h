#pragma once

#include "discovery/CDeviceSearch.h"
#include "support/FakeWindow.h"

namespace quorvane::test {

// Waits (a minute at the most) for the search started with owner to send DiscoveryDone, cancels
// it when it did not, and joins its thread. 1 when the search was complete, 0 when not, -1 when
// it sent no DiscoveryDone.
int AwaitSearchDone(CDeviceSearch& search, const FakeWindow& owner);

}  // namespace quorvane::test
