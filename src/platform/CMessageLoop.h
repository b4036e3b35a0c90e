#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quorvane {

// A small message loop for an owner without a windowing toolkit (the command-line tool). The
// thread that constructs the loop is its owner: only it runs the loop (Run, RunUntil,
// ProcessFor), and everything posted or invoked, and every timer callback, runs there.
//
// Other threads reach the owner with Invoke, which blocks the calling thread until the owner's
// thread has run the work, so a worker must only Invoke while its owner runs the loop or will
// run it, and the owner must never block on a worker that may be waiting in Invoke. Quit (or
// the destruction of the loop) releases every pending and later Invoke with 0 without running
// its work (work already running is finished first), so a worker can always come to its end once
// its owner is gone. Nothing may call the loop once its destructor has returned.
class CMessageLoop {
public:
    CMessageLoop();
    ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Runs the loop until Quit. Does nothing on a thread other than the owner's.
    void Run();
    // Runs the loop until done() is true (checked before each piece of work and at least every
    // kIdleCheckMs), Quit, or timeoutMs have passed (a negative time-out: no limit). Returns
    // whether done() is true when it stops; false on a call from another thread.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    // Runs the loop for ms milliseconds or until Quit.
    void ProcessFor(int ms);

    // Runs work on the owner's thread and returns its result; called on the owner's thread it
    // runs work at once. Returns 0 without running work after Quit.
    intptr_t Invoke(const std::function<intptr_t()>& work);
    // Queues work for the owner's thread without waiting; false (work dropped) after Quit.
    bool Post(std::function<void()> work);

    // Starts, or restarts with a new period and callback, the periodic timer id; callback runs
    // on the owner's thread while the loop runs. A period below 1 ms counts as 1 ms.
    void SetTimer(int id, int ms, std::function<void()> callback);
    // Stops timer id: once this returns, its callback is not started again (a run already in
    // progress on the owner's thread may still be finishing). Unknown ids are harmless.
    void KillTimer(int id);

    // Ends Run and every RunUntil, drops queued work and releases waiting Invokes with 0; the
    // loop stays stopped for good.
    void Quit();
    bool IsQuit() const;
    // True on the owner's thread.
    bool IsLoopThread() const;

    // How often RunUntil rechecks its condition when nothing arrives.
    static constexpr int kIdleCheckMs = 50;

private:
    using Clock = std::chrono::steady_clock;

    struct Call {
        const std::function<intptr_t()>* work = nullptr;
        intptr_t result = 0;
        bool running = false;
        bool done = false;
    };
    struct Item {
        std::function<void()> post;
        Call* call = nullptr;
    };
    struct Timer {
        std::chrono::milliseconds period{1};
        Clock::time_point due;
        std::function<void()> callback;
    };

    // Runs at most one due timer and one queued item, waiting until deadline or the idle check
    // for something to arrive; false once the loop is quit or the deadline has passed.
    bool RunOnce(Clock::time_point deadline);
    bool FireDueTimer(std::unique_lock<std::mutex>& lock);
    bool RunQueuedItem(std::unique_lock<std::mutex>& lock);
    Clock::time_point NextTimerDue() const;

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable callFinished_;
    std::deque<Item> queue_;
    std::map<int, Timer> timers_;
    bool quit_ = false;
    int invokers_ = 0;  // threads inside Invoke; the destructor waits for them to leave
};

}  // namespace quorvane
