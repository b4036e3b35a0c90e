#include "support/SearchDone.h"

#include <chrono>
#include <thread>

namespace quorvane::test {

namespace {
constexpr int kDoneWaitMs = 60000;
}  // namespace

int AwaitSearchDone(CDeviceSearch& search, const FakeWindow& owner) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDoneWaitMs);
    while (owner.CountOf(EventKind::DiscoveryDone) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (owner.CountOf(EventKind::DiscoveryDone) == 0) {
        search.Cancel();
    }
    search.Join();
    for (const FakeWindow::Event& m : owner.Events()) {
        if (m.kind == EventKind::DiscoveryDone) {
            return m.value;
        }
    }
    return -1;
}

}  // namespace quorvane::test
