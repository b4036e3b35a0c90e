#pragma once

#include "discovery/CDeviceSearch.h"
#include "discovery/DiscoveryTables.h"
#include "support/FakeWindow.h"
#include "support/SimSerialRig.h"

namespace quorvane::test {

// A device search over the serial link of a SimSerialRig, with the tables it fills and the
// window it reports to. Serve the device on rig first.
class SerialSearch {
public:
    // A broadcast search of the rig's link with the product's reply time-out and retries: 1 when
    // it was complete, 0 when not (see AwaitSearchDone), -1 when it would not start.
    int Search();

    // Declared first, so that the search ends before the link closes and the simulator stops.
    SimSerialRig rig;
    FakeWindow owner;
    DeviceTable devices;
    ModuleAddressTable modules;
    ModuleTable infos;
    CDeviceSearch search;
};

}  // namespace quorvane::test
