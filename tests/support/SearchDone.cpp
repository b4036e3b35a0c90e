/*
 * Polls the fake window for the end of a search, with a time limit, and reads the result once the
 * search thread has been joined.
 */
#include "support/SearchDone.h"

#include <chrono>
#include <thread>

#include "protocol/UserMessages.h"

namespace quorvane::test {

namespace {
constexpr int kDoneWaitMs = 60000;
}  // namespace

int AwaitSearchDone(CDeviceSearch& search, const FakeWindow& owner) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDoneWaitMs);
    while (owner.CountOf(WM_DISCOVERY_DONE) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (owner.CountOf(WM_DISCOVERY_DONE) == 0) {
        search.Cancel();
    }
    search.Join();
    // Read after Join, so a done message posted while the search was being cancelled still counts;
    // the first one gives the result.
    for (const FakeWindow::Message& m : owner.Messages()) {
        if (m.msg == WM_DISCOVERY_DONE) {
            return static_cast<int>(m.wParam);
        }
    }
    return -1;
}

}  // namespace quorvane::test
