#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough never to expire in a passing test, so a hang shows as a time-out result.
constexpr uint32_t kLongWaitMs = 10000;

TEST(EventTest, SignalledEventReturnsAtOnceAndStaysSignalled) {
    Event event;
    event.Set();
    EXPECT_TRUE(event.IsSet());
    // Manual reset: any number of waits are satisfied until Reset.
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

TEST(EventTest, UnsignalledWaitTimesOutAfterItsTime) {
    Event event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(event.Wait(30), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(EventTest, SetFromAnotherThreadReleasesAWaiter) {
    Event event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_EQ(event.Wait(kLongWaitMs), WAIT_OBJECT_0);
    setter.join();
}

TEST(EventTest, LargestTimeoutStillWaitsAndIsReleased) {
    // 0xFFFFFFFF is the "wait for ever" of callers; it must not wrap into an immediate time-out.
    Event event;
    std::atomic<uint32_t> result{1};
    std::thread waiter([&] { result = event.Wait(0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), 1u) << "the wait ended before the event was set";
    event.Set();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

// Starts n threads that wait on event and counts those that entered their wait.
class Waiters {
public:
    Waiters(Event& event, int n) : results_(static_cast<size_t>(n), 1) {
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([this, &event, i] {
                ++started_;
                results_[static_cast<size_t>(i)] = event.Wait(kLongWaitMs);
            });
        }
        while (started_.load() < n) {
            std::this_thread::yield();
        }
        // Give every thread time to get from the count into its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<uint32_t> Join() {
        for (std::thread& t : threads_) {
            t.join();
        }
        return results_;
    }

private:
    std::atomic<int> started_{0};
    std::vector<uint32_t> results_;
    std::vector<std::thread> threads_;
};

TEST(EventTest, OneSetReleasesEveryWaiter) {
    Event event;
    Waiters waiters(event, 4);
    event.Set();
    EXPECT_EQ(waiters.Join(), std::vector<uint32_t>(4, WAIT_OBJECT_0));
}

TEST(EventTest, ResetRightAfterSetStillReleasesThoseWaiting) {
    Event event;
    Waiters waiters(event, 3);
    event.Set();
    event.Reset();
    EXPECT_EQ(waiters.Join(), std::vector<uint32_t>(3, WAIT_OBJECT_0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

}  // namespace
}  // namespace quorvane
