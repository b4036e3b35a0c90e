#include "support/SerialSearch.h"

#include "support/SearchDone.h"

namespace quorvane::test {

namespace {

// The defaults of the dialogs: 100 ms, three retries.
constexpr int kRetries = 3;
constexpr int kPort = 20822;

}  // namespace

int SerialSearch::Search() {
    // Enumerate replies of an earlier search on the same link must not count for this one.
    rig.Link().ClearEnumerate();
    if (!search.StartSearch(false, &owner, &rig.Link(), nullptr, kPort,
                            CDeviceSearch::kDefaultSerialTimeoutMs, kRetries, true, "", &devices,
                            &modules, &infos)) {
        return -1;
    }
    return AwaitSearchDone(search, owner);
}

}  // namespace quorvane::test
