#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvane {

// Result codes of Event::Wait, the values callers compare against.
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;

// A manual-reset event: once Set it stays signalled, releasing every waiter, until Reset.
// Every thread that is waiting when Set is called is released, even when Reset follows before
// it has woken up.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event and wakes every waiter.
    void Set();
    // Returns the event to the unsignalled state.
    void Reset();
    // Returns true while the event is signalled.
    bool IsSet() const;
    // Waits at most timeoutMs for the event; WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT otherwise.
    uint32_t Wait(uint32_t timeoutMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool signalled_ = false;
    // Counts the calls of Set, so that a waiter can tell it was released by one it missed.
    uint64_t setCount_ = 0;
};

}  // namespace quorvane
