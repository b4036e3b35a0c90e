#include "platform/CMessageLoop.h"

#include <algorithm>
#include <utility>

namespace quorvane {

CMessageLoop::CMessageLoop() : owner_(std::this_thread::get_id()) {}

CMessageLoop::~CMessageLoop() {
    Quit();
    // Released invokers still have to leave their wait on our condition variable.
    std::unique_lock<std::mutex> lock(mutex_);
    callFinished_.wait(lock, [this] { return invokers_ == 0; });
}

void CMessageLoop::Run() {
    RunUntil(nullptr, -1);
}

bool CMessageLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!IsLoopThread()) {
        return false;
    }
    const Clock::time_point deadline = timeoutMs < 0
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done && done()) {
            return true;
        }
        if (!RunOnce(deadline)) {
            return done ? done() : false;
        }
    }
}

void CMessageLoop::ProcessFor(int ms) {
    RunUntil(nullptr, std::max(ms, 0));
}

intptr_t CMessageLoop::Invoke(const std::function<intptr_t()>& work) {
    if (!work) {
        return 0;
    }
    if (IsLoopThread()) {
        if (IsQuit()) {
            return 0;
        }
        return work();
    }
    Call call;
    call.work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_) {
        return 0;
    }
    ++invokers_;
    queue_.push_back(Item{{}, &call});
    // Woken while we still held the lock, the owner's thread would at once block on it again:
    // two extra context switches on every call.
    lock.unlock();
    workArrived_.notify_one();
    lock.lock();
    // A call that has started must finish before we return: its work refers to our caller's
    // arguments.
    callFinished_.wait(lock, [&] { return call.done || (quit_ && !call.running); });
    --invokers_;
    if (quit_) {
        callFinished_.notify_all();
    }
    return call.done ? call.result : 0;
}

bool CMessageLoop::Post(std::function<void()> work) {
    if (!work) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_) {
        return false;
    }
    queue_.push_back(Item{std::move(work), nullptr});
    lock.unlock();
    workArrived_.notify_one();
    return true;
}

void CMessageLoop::SetTimer(int id, int ms, std::function<void()> callback) {
    Timer timer;
    timer.period = std::chrono::milliseconds(std::max(ms, 1));
    timer.due = Clock::now() + timer.period;
    timer.callback = std::move(callback);
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_ || !timer.callback) {
        return;
    }
    // The replaced callback is destroyed outside the lock, so that its captures may use the loop.
    std::swap(timers_[id], timer);
    workArrived_.notify_one();
    lock.unlock();
}

void CMessageLoop::KillTimer(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto node = timers_.extract(id);
    lock.unlock();
}

void CMessageLoop::Quit() {
    std::deque<Item> dropped;
    std::map<int, Timer> stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        dropped.swap(queue_);
        stopped.swap(timers_);
    }
    workArrived_.notify_all();
    callFinished_.notify_all();
}

bool CMessageLoop::IsQuit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

bool CMessageLoop::IsLoopThread() const {
    return std::this_thread::get_id() == owner_;
}

bool CMessageLoop::RunOnce(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_) {
        return false;
    }
    // One timer and one queued item per round, so that neither can starve the other.
    bool ran = FireDueTimer(lock);
    ran = RunQueuedItem(lock) || ran;
    if (quit_) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
        return false;
    }
    if (!ran) {
        const Clock::time_point idleCheck = now + std::chrono::milliseconds(kIdleCheckMs);
        workArrived_.wait_until(lock, std::min({deadline, NextTimerDue(), idleCheck}));
    }
    return !quit_;
}

bool CMessageLoop::FireDueTimer(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point now = Clock::now();
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due <= now &&
            (earliest == timers_.end() || it->second.due < earliest->second.due)) {
            earliest = it;
        }
    }
    if (earliest == timers_.end()) {
        return false;
    }
    // The next period counts from now: a late loop gets one firing, not a burst.
    earliest->second.due = now + earliest->second.period;
    std::function<void()> callback = earliest->second.callback;
    lock.unlock();
    callback();
    callback = nullptr;
    lock.lock();
    return true;
}

bool CMessageLoop::RunQueuedItem(std::unique_lock<std::mutex>& lock) {
    if (quit_ || queue_.empty()) {
        return false;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.call != nullptr) {
        Call* call = item.call;
        call->running = true;
        lock.unlock();
        const intptr_t result = (*call->work)();
        lock.lock();
        call->result = result;
        call->running = false;
        call->done = true;
        // Signalled after the lock is released, so that the invoker does not wake only to wait
        // for it; the condition variable is the loop's own, so it outlives the call.
        lock.unlock();
        callFinished_.notify_all();
        lock.lock();
    } else {
        lock.unlock();
        item.post();
        item.post = nullptr;
        lock.lock();
    }
    return true;
}

CMessageLoop::Clock::time_point CMessageLoop::NextTimerDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, timer] : timers_) {
        next = std::min(next, timer.due);
    }
    return next;
}

}  // namespace quorvane
