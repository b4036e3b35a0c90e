#include "platform/Event.h"

#include <chrono>

namespace quorvane {

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        ++setCount_;
    }
    changed_.notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

uint32_t Event::Wait(uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // A zero time-out only looks: a timed wait on the condition variable would still block for
    // the kernel's timer slack, many times the cost of the look.
    if (timeoutMs == 0) {
        return signalled_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    const uint64_t setCountAtStart = setCount_;
    bool signalled = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return signalled_ || setCount_ != setCountAtStart; });
    return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace quorvane
